#include "platform/BmpCodec.h"
