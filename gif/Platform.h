#pragma once

#include "gifkit/Export.h"

// Everything the document takes from the platform layer, by name: the
// leaves' contracts (gif/base/PlatformStreams.h, gif/base/PlatformGraphics.h)
// and what only the document uses: threads, pictures and the clipboard.

#include "gifkit/gif/base/PlatformGraphics.h"
#include "gifkit/gif/base/PlatformStreams.h"
#include "gifkit/Features.h"
#include "gifkit/platform/Icon.h"
#include "gifkit/platform/Metafile.h"
#include "gifkit/platform/Picture.h"
#if GIFKIT_WITH_PNG
#include "gifkit/platform/PngImage.h"
#endif
#include "gifkit/platform/SyncObjs.h"
#include "gifkit/platform/Threads.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Threads, events, time and the message queue.
using platform::CheckSynchronize;
using platform::CloseHandle;
using platform::CreateEvent;
using platform::CreateEventHandle;
using platform::DispatchMessage;
using platform::GetCurrentThreadId;
using platform::HANDLE;
using platform::INFINITE;
using platform::IsMainThread;
using platform::MainThreadID;
using platform::PeekMessage;
using platform::PM_REMOVE;
using platform::PostQuitMessage;
using platform::SetEvent;
using platform::Sleep;
using platform::TEventHandle;
using platform::timeGetTime;
using platform::TMsg;
using platform::TranslateMessage;
using platform::TThread;
using platform::TThreadList;
using platform::TThreadPriority;
using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;
using platform::WaitForSingleObject;
using platform::WM_QUIT;

// Shapes and colours only the painters use.
using platform::bsSolid;
using platform::clWindow;
using platform::EqualRect;
using platform::OBJ_DC;
using platform::OBJ_MEMDC;

// The picture framework.
using platform::GetIconInfo;
using platform::GraphicExtension;
using platform::GraphicFilter;
using platform::ICONINFO;
using platform::TIcon;
using platform::TMetafile;
using platform::TPicture;
#if GIFKIT_WITH_PNG
using platform::TPngImage;
using platform::TRasterImage;
#endif

// The clipboard.
using platform::CF_BITMAP;
using platform::GetClipboardData;
using platform::RegisterClipboardFormat;
using platform::SetClipboardData;
using platform::THandle;

}  // namespace gif

GIFKIT_PUBLIC_END
