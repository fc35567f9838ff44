#include "platform/Gdi.h"
