#pragma once

#include "gifkit/Export.h"

// Forward declarations of the document's classes, so that headers which only
// point at each other need not include each other.

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TGIFImage;
class TGIFItem;
class TGIFList;
class TGIFImageList;
class TGIFHeader;
class TGIFTrailer;
class TGIFColorMap;
class TGIFGlobalColorMap;
class TGIFLocalColorMap;
class TGIFSubImage;
class TGIFExtension;
class TGIFExtensionList;
class TGIFGraphicControlExtension;
class TGIFTextExtension;
class TGIFCommentExtension;
class TGIFApplicationExtension;
class TGIFUnknownAppExtension;
class TGIFUnknownExtension;
class TGIFAppExtNSLoop;
class TGIFBlock;
struct TGIFExtensionClass;
class TBeneathComposer;

}  // namespace gif

GIFKIT_PUBLIC_END
