#include "platform/SyncObjs.h"
