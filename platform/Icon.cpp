#include "platform/Icon.h"
