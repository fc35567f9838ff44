#include "platform/Metafile.h"
