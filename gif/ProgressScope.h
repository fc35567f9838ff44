#pragma once

#include "gifkit/Export.h"

// Progress of a long operation of the document or one of its frames: the
// start is reported when the scope opens, the end when it closes, however it
// closes (100 after success, 0 while an exception is passing through).

#include <cstdint>

#include "gifkit/gif/Platform.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Done x 100 / Total, rounded to nearest, for totals of any size; 0 when
// there is nothing to do.
std::uint8_t Percent(std::int64_t Done, std::int64_t Total);

// The report of a row loop of Height rows, made before row Y whenever Y is
// a multiple of 32; nothing without a document.
void ReportRowProgress(TGraphic* Document, TObject* Sender, const char* Message, std::int32_t Y, std::int32_t Height);

// What the end report asks of a redraw.
enum class TEndRedraw : std::uint8_t { No, Yes, WhenPaletteModified };

class TProgressScope {
public:
    // Reports to Document (nothing at all when it is null) with Sender as
    // the sender, an empty rectangle and Message.
    TProgressScope(TGraphic* Document, TObject* Sender, const char* Message, TEndRedraw EndRedraw);
    ~TProgressScope() noexcept(false);
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;

    void Running(std::uint8_t PercentDone, bool RedrawNow = false);
    // The report of a row loop (see ReportRowProgress).
    void Row(std::int32_t Y, std::int32_t Height) { ReportRowProgress(FDocument, FSender, FMessage, Y, Height); }

private:
    TGraphic* FDocument;
    TObject* FSender;
    const char* FMessage;
    TEndRedraw FEndRedraw;
    int FExceptions;
};

}  // namespace gif

GIFKIT_PUBLIC_END
