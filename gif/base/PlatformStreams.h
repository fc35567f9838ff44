#pragma once

#include "gifkit/Export.h"

// What the leaves of the library (base and codec) take from the platform
// layer, by name: exceptions, lists, streams and the system's error texts.
// Nothing here draws; code that needs bitmaps or palettes includes
// gif/base/PlatformGraphics.h as well.

#include "gifkit/platform/Classes.h"
#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/Streams.h"
#include "gifkit/platform/SysUtils.h"
#include "gifkit/platform/Types.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Object model, errors and lists.
using platform::EAbort;
using platform::EConvertError;
using platform::EInvalidCast;
using platform::EInvalidGraphic;
using platform::EInvalidGraphicOperation;
using platform::EListError;
using platform::EOutOfMemory;
using platform::EOutOfResources;
using platform::EReadError;
using platform::EWriteError;
using platform::Exception;
using platform::TList;
using platform::TObject;
using platform::TPersistent;
using platform::TStringList;

// Streams.
using platform::fmCreate;
using platform::fmOpenRead;
using platform::fmShareDenyWrite;
using platform::soBeginning;
using platform::soCurrent;
using platform::soEnd;
using platform::TFileStream;
using platform::TMemoryStream;
using platform::TReadOnlyMemoryStream;
using platform::TSeekOrigin;
using platform::TStream;

// System services.
using platform::Format;
using platform::FormatMessage;
using platform::GetLastError;
using platform::MulDiv;

}  // namespace gif

GIFKIT_PUBLIC_END
