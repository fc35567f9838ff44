/*
 * Records filled rectangles with a size, plays them back scaled onto a canvas, and stores them as
 * integers behind a four-byte tag. AddFillRect appends to FRecords, Draw walks the list in order,
 * so later rectangles cover earlier ones, and SaveToStream and LoadFromStream must agree on the
 * order of fields. FWidth and FHeight are the scale the recorded coordinates are measured against,
 * so a zero in either makes the metafile empty for drawing.
 */
#include "gifkit/platform/Metafile.h"

#include <array>
#include <cstring>

#include "gifkit/platform/SysUtils.h"

namespace platform {

PLATFORM_DEFINE_GRAPHIC_CLASS(TMetafile, nullptr);

namespace {

constexpr char kMagic[4] = {'G', 'K', 'M', 'F'};
constexpr std::int32_t kMaxSide = 1 << 16;
constexpr const char* kBadMetafile = "Metafile is not valid";

// Low byte first on any machine: 258 is written as 2, 1, 0, 0.
void PutInt(TStream& stream, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    stream.WriteBuffer(bytes, 4);
}

std::int32_t GetInt(TStream& stream) {
    std::uint8_t bytes[4];
    if (stream.Read(bytes, 4) != 4)
        throw EInvalidGraphic(kBadMetafile);
    // Widened to unsigned before shifting, so a top byte of 128 or more is not shifted into the
    // sign of an int.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
}

}  // namespace

void TMetafile::Assign(TPersistent* Source) {
    if (Source == this)
        return;
    if (Source == nullptr) {
        Clear();
        FWidth = FHeight = 0;
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<TMetafile*>(Source)) {
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        FRecords = other->FRecords;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TMetafile::Draw(TCanvas& ACanvas, const TRect& Rect) {
    // Also keeps MulDiv below from dividing by a zero width or height.
    if (GetEmpty())
        return;
    TBrush& brush = ACanvas.Brush();
    const TColor oldColor = brush.Color();
    const TBrushStyle oldStyle = brush.Style();
    brush.SetStyle(bsSolid);
    for (const Record& record : FRecords) {
        brush.SetColor(record.Color);
        // Both edges are scaled the same way, so rectangles that touch in the recording still
        // touch. With FWidth 200 and a target 100 wide at Left 10, a recorded Left of 50 lands at
        // 10 + 25 = 35.
        const TRect target{Rect.Left + MulDiv(record.Rect.Left, Rect.Width(), FWidth),
                           Rect.Top + MulDiv(record.Rect.Top, Rect.Height(), FHeight),
                           Rect.Left + MulDiv(record.Rect.Right, Rect.Width(), FWidth),
                           Rect.Top + MulDiv(record.Rect.Bottom, Rect.Height(), FHeight)};
        platform::FillRect(ACanvas.Handle(), target, brush.Handle());
    }
    // The canvas's own brush did the painting, so its colour and style are put back.
    brush.SetColor(oldColor);
    brush.SetStyle(oldStyle);
}

// Does not rescale the records: going from 100 to 200 halves the drawn height of a recorded
// rectangle in the same target.
void TMetafile::SetHeight(std::int32_t Value) {
    if (Value < 0 || Value > kMaxSide)
        throw EInvalidGraphicOperation(kBadMetafile);
    FHeight = Value;
    Changed(this);
}

void TMetafile::SetWidth(std::int32_t Value) {
    if (Value < 0 || Value > kMaxSide)
        throw EInvalidGraphicOperation(kBadMetafile);
    FWidth = Value;
    Changed(this);
}

void TMetafile::AddFillRect(const TRect& Rect, TColor Color) {
    FRecords.push_back({Rect, Color});
    Changed(this);
}

void TMetafile::Clear() { FRecords.clear(); }

// Sixteen bytes of header, then 20 for each record: two records take 56 bytes.
void TMetafile::SaveToStream(TStream& Stream) {
    Stream.WriteBuffer(kMagic, 4);
    PutInt(Stream, FWidth);
    PutInt(Stream, FHeight);
    PutInt(Stream, static_cast<std::int32_t>(FRecords.size()));
    for (const Record& record : FRecords) {
        for (const std::int32_t value : {record.Rect.Left, record.Rect.Top, record.Rect.Right, record.Rect.Bottom})
            PutInt(Stream, value);
        PutInt(Stream, record.Color);
    }
}

void TMetafile::LoadFromStream(TStream& Stream) {
    char magic[4];
    if (Stream.Read(magic, 4) != 4 || std::memcmp(magic, kMagic, 4) != 0)
        throw EInvalidGraphic(kBadMetafile);
    // The declarators are evaluated left to right, which matches the order of writing.
    const std::int32_t width = GetInt(Stream), height = GetInt(Stream), count = GetInt(Stream);
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide || count < 0)
        throw EInvalidGraphic(kBadMetafile);
    std::vector<Record> records;
    // Each record is read before it is kept, so a lying count cannot make
    // the list grow beyond what the stream holds.
    for (std::int32_t i = 0; i < count; ++i) {
        Record record{};
        record.Rect.Left = GetInt(Stream);
        record.Rect.Top = GetInt(Stream);
        record.Rect.Right = GetInt(Stream);
        record.Rect.Bottom = GetInt(Stream);
        record.Color = GetInt(Stream);
        records.push_back(record);
    }
    // Members change only after the last record is read, so bad input leaves the old drawing
    // intact.
    FWidth = width;
    FHeight = height;
    FRecords = std::move(records);
    Changed(this);
}

void TMetafile::LoadFromClipboardFormat(std::uint16_t, THandle, HPALETTE) {
    throw EInvalidGraphic(messages::SUnknownClipboardFormat);
}

void TMetafile::SaveToClipboardFormat(std::uint16_t&, THandle&, HPALETTE&) {
    throw EInvalidGraphic(messages::SUnknownClipboardFormat);
}

}  // namespace platform
