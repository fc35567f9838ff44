#include "support/PngReader.h"
