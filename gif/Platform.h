#pragma once

// Everything the document takes from the platform layer, by name: the
// leaves' contracts (gif/base/PlatformStreams.h, gif/base/PlatformGraphics.h)
// and what only the document uses: threads, pictures and the clipboard.

#include "gif/base/PlatformGraphics.h"
#include "gif/base/PlatformStreams.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "platform/Picture.h"
#include "platform/SyncObjs.h"
#include "platform/Threads.h"

namespace gif {

// Threads, events and time.
using platform::CheckSynchronize;
using platform::CloseHandle;
using platform::CreateEvent;
using platform::GetCurrentThreadId;
using platform::HANDLE;
using platform::INFINITE;
using platform::MainThreadID;
using platform::SetEvent;
using platform::Sleep;
using platform::timeGetTime;
using platform::TThread;
using platform::TThreadList;
using platform::TThreadPriority;
using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;
using platform::WaitForSingleObject;

// The picture framework.
using platform::GetIconInfo;
using platform::GraphicExtension;
using platform::GraphicFilter;
using platform::ICONINFO;
using platform::TIcon;
using platform::TMetafile;
using platform::TPicture;

// The clipboard.
using platform::CF_BITMAP;
using platform::GetClipboardData;
using platform::RegisterClipboardFormat;
using platform::SetClipboardData;
using platform::THandle;

}  // namespace gif
