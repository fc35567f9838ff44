#pragma once

// The short way into the library: read a GIF frame by frame, or build one
// from pictures, without the document model's desktop-era defaults.
//
// - gif/AnimationReader.h: TAnimationReader loads a GIF (file or memory),
//   answers each frame's size, delay, disposal, indices and colours, and
//   composes the picture after each frame as RGBA or BGRA bytes.
// - gif/AnimationWriter.h: TAnimationWriter appends bitmaps, BMP files or
//   RGBA/BGRA buffers as frames with TAnimationOptions (10 hundredths a
//   frame, loop forever, no transparency unless asked) and saves to a file
//   or to memory.
// - gif/AnimationPixels.h: the buffer types both use.
//
// Both raise the library's exceptions: GIFException (a platform
// EInvalidGraphic) for data that is no GIF, the platform's stream errors
// (EFOpenError, EReadError, EWriteError) for files. Everything under them is
// TGIFImage (gif/GIFImage.h), which each hands out through Document().

#include "gifkit/gif/AnimationPixels.h"
#include "gifkit/gif/AnimationReader.h"
#include "gifkit/gif/AnimationWriter.h"
