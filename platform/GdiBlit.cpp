// The blit engine: raster operations, the one routine that maps, converts
// and combines pixels for every blit, and the blits and fills built on it.

#include "gifkit/platform/Gdi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "gifkit/platform/DibPixels.h"
#include "gifkit/platform/GdiTable.h"

namespace platform {

using namespace gdi_detail;

namespace {

// Evaluates a three-operand raster operation's truth table bit by bit.
std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    switch (code) {
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0xCC: return s;
    case 0xAA: return d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x33: return ~s;
    case 0xF0: return p;
    default: break;
    }
    std::uint32_t result = 0;
    for (int i = 0; i < 8; ++i)
        if ((code >> i) & 1)
            result |= ((i & 4) != 0 ? p : ~p) & ((i & 2) != 0 ? s : ~s) & ((i & 1) != 0 ? d : ~d);
    return result;
}

bool UsesSource(std::uint8_t code) { return (((code >> 2) ^ code) & 0x33) != 0; }
bool UsesPattern(std::uint8_t code) { return (((code >> 4) ^ code) & 0x0F) != 0; }
bool UsesDestination(std::uint8_t code) { return (((code >> 1) ^ code) & 0x55) != 0; }

// A run of pixels along one axis, in 64 bits so that no coordinate a caller
// passes can overflow.
struct Span {
    std::int64_t start;
    std::int64_t length;
    bool mirrored;
};

Span Normalize(std::int32_t start, std::int32_t length) {
    return length < 0 ? Span{std::int64_t{start} + length, -std::int64_t{length}, true} : Span{start, length, false};
}

// Maps position i of a destination span onto its source span: the nearest
// pixel, mirrored when exactly one of the two runs backwards.
std::int64_t SourceAt(std::int64_t i, const Span& dst, const Span& src) {
    std::int64_t j = ((2 * i + 1) * src.length) / (2 * dst.length);
    if (dst.mirrored != src.mirrored)
        j = src.length - 1 - j;
    return src.start + j;
}

// The core of every blit: maps the destination rectangle onto the source
// rectangle (nearest pixel), converts each source pixel to the destination's
// format and combines the three operands with the raster operation that the
// mask selects.
bool Blit(HDC dstDc, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, HDC srcDc, std::int32_t sx,
          std::int32_t sy, std::int32_t sw, std::int32_t sh, HBITMAP maskHandle, std::int32_t mx, std::int32_t my,
          DWORD rop4, bool useMask) {
    auto dst = FindDc(dstDc);
    if (!dst)
        return false;
    auto dstBitmap = FindBitmap(dst->bitmap);
    if (!dstBitmap)
        return Fail();
    const auto fore = static_cast<std::uint8_t>((rop4 >> 16) & 0xFF);
    const auto back = useMask ? static_cast<std::uint8_t>((rop4 >> 24) & 0xFF) : fore;
    const bool needSource = UsesSource(fore) || UsesSource(back);

    std::shared_ptr<DcObject> src;
    std::shared_ptr<BitmapObject> srcBitmap;
    if (needSource) {
        src = FindDc(srcDc);
        if (!src)
            return false;
        srcBitmap = FindBitmap(src->bitmap);
        if (!srcBitmap)
            return Fail();
    }
    std::shared_ptr<BitmapObject> mask;
    if (useMask && maskHandle != nullptr) {
        mask = FindBitmap(maskHandle);
        if (!mask || !mask->Monochrome())
            return Fail();
    }

    TDibImage& out = dstBitmap->image;
    const TDibFormat dstFormat(out);
    const std::uint32_t outMask = DibRawMask(out);

    // Colours are converted only when an operation or conversion uses them:
    // the first search for a paletted bitmap's nearest entry builds tables.
    std::uint32_t pattern = 0;
    if (UsesPattern(fore) || UsesPattern(back))
        if (auto brush = T().Find<BrushObject>(AsObject(dst->brush), Kind::Brush))
            pattern = dstFormat.FromColor(brush->color);

    const Span dx = Normalize(x, w), dy = Normalize(y, h);
    const Span sxs = Normalize(sx, sw), sys = Normalize(sy, sh);
    // Only the part of the destination inside its bitmap is visited, however
    // large the rectangle asked for.
    const std::int64_t colFirst = std::max<std::int64_t>(0, -dx.start);
    const std::int64_t colLast = std::min<std::int64_t>(dx.length, out.Width - dx.start);
    const std::int64_t rowFirst = std::max<std::int64_t>(0, -dy.start);
    const std::int64_t rowLast = std::min<std::int64_t>(dy.length, out.Height - dy.start);
    if (colLast <= colFirst || rowLast <= rowFirst || (needSource && (sxs.length == 0 || sys.length == 0)))
        return true;

    std::unique_ptr<TDibFormat> srcFormat;
    std::vector<std::int64_t> srcColumn;  // source x for every visible destination column
    std::uint32_t srcBkRaw = 0, textRaw = 0, bkRaw = 0;
    bool identity = false;
    if (needSource) {
        const TDibImage& in = srcBitmap->image;
        srcFormat = std::make_unique<TDibFormat>(in);
        if (!srcFormat->Monochrome() && dstFormat.Monochrome())
            srcBkRaw = srcFormat->FromColor(src->bkColor);
        if (srcFormat->Monochrome() && !dstFormat.Monochrome()) {
            textRaw = dstFormat.FromColor(dst->textColor);
            bkRaw = dstFormat.FromColor(dst->bkColor);
        }
        identity = (srcFormat->Monochrome() && dstFormat.Monochrome()) ||
                   (srcFormat->Paletted() && dstFormat.Paletted() && in.ColorTable == out.ColorTable) ||
                   (in.BitCount == out.BitCount && in.BitCount >= 24) ||
                   (in.BitCount == 16 && out.BitCount == 16 && in.GreenMask == out.GreenMask);
        for (std::int64_t col = colFirst; col < colLast; ++col)
            srcColumn.push_back(SourceAt(col, dx, sxs));
    }

    // The common case, a plain copy between bitmaps of one byte-aligned format.
    const bool plainCopy = needSource && !mask && fore == 0xCC && identity && out.BitCount >= 8 &&
                           sxs.length == dx.length && sys.length == dy.length && !dx.mirrored && !sxs.mirrored &&
                           !dy.mirrored && !sys.mirrored;

    // Paletted 8-bit or true-colour pixels onto a 24- or 32-bit bitmap, each
    // copied or left as it is (by the mask bit): frames drawn through their
    // masks and composed pictures copied to the screen. Every index is
    // converted once, and the pixels are moved without the general per-pixel
    // read, operation and write.
    auto copyOrKeep = [](std::uint8_t code) { return code == 0xCC || code == 0xAA; };
    auto trueColour = [](std::uint16_t bits) { return bits == 24 || bits == 32; };
    const bool colourCopy =
        needSource &&
        ((srcBitmap->image.BitCount == 8 && !srcFormat->Monochrome()) || trueColour(srcBitmap->image.BitCount)) &&
        trueColour(out.BitCount) && copyOrKeep(fore) && copyOrKeep(back);

    // A fill that reads neither a source nor the destination (a brush, black,
    // white) gives every pixel one value: the first row is written pixel by
    // pixel, and the others are copies of it.
    const bool constantFill = !needSource && !mask && !UsesDestination(fore) && out.BitCount % 8 == 0;
    const std::uint32_t fillValue = Rop3(fore, pattern, 0, 0) & outMask;
    const std::uint8_t* filledRow = nullptr;

    auto convert = [&](std::uint32_t raw) -> std::uint32_t {
        if (srcFormat->Monochrome() && !dstFormat.Monochrome())
            return raw != 0 ? bkRaw : textRaw;
        if (!srcFormat->Monochrome() && dstFormat.Monochrome())
            return raw == srcBkRaw ? 1 : 0;
        if (identity)
            return raw;
        return dstFormat.FromColor(srcFormat->ToColor(raw));
    };

    std::array<std::uint32_t, 256> palettedColor{};
    // The same colours as the bytes of a pixel, blue first, read as one
    // little-endian word.
    std::array<std::uint32_t, 256> palettedPixel{};
    if (colourCopy && srcBitmap->image.BitCount == 8)
        for (std::uint32_t index = 0; index < 256; ++index) {
            palettedColor[index] = convert(index) & outMask;
            const std::uint32_t c = palettedColor[index];
            palettedPixel[index] =
                GetBValue(c) | (std::uint32_t{GetGValue(c)} << 8) | (std::uint32_t{GetRValue(c)} << 16);
        }
    const bool straightCopy =
        colourCopy && !mask && fore == 0xCC && sxs.length == dx.length && !dx.mirrored && !sxs.mirrored;

    for (std::int64_t row = rowFirst; row < rowLast; ++row) {
        const auto ty = static_cast<std::int32_t>(dy.start + row);
        std::int32_t syRow = 0;
        if (needSource) {
            const std::int64_t j = SourceAt(row, dy, sys);
            if (j < 0 || j >= srcBitmap->image.Height)
                continue;
            syRow = static_cast<std::int32_t>(j);
        }
        if (constantFill) {
            const std::int64_t bytesPerPixel = out.BitCount / 8;
            std::uint8_t* target = out.Row(ty) + (dx.start + colFirst) * bytesPerPixel;
            if (filledRow == nullptr) {
                for (std::int64_t col = colFirst; col < colLast; ++col)
                    DibWriteRaw(out, static_cast<std::int32_t>(dx.start + col), ty, fillValue);
                filledRow = target;
            } else {
                std::memcpy(target, filledRow, static_cast<std::size_t>((colLast - colFirst) * bytesPerPixel));
            }
            continue;
        }
        if (plainCopy) {
            const std::int64_t bytesPerPixel = out.BitCount / 8;
            const std::int64_t first = std::max(colFirst, -sxs.start);
            const std::int64_t last = std::min(colLast, srcBitmap->image.Width - sxs.start);
            if (last > first)
                std::memmove(out.Row(ty) + (dx.start + first) * bytesPerPixel,
                             srcBitmap->image.Row(syRow) + (sxs.start + first) * bytesPerPixel,
                             static_cast<std::size_t>((last - first) * bytesPerPixel));
            continue;
        }
        if (colourCopy) {
            const std::uint8_t* source = srcBitmap->image.Row(syRow);
            std::uint8_t* target = out.Row(ty);
            const std::int64_t bytesPerPixel = out.BitCount / 8;
            const std::int64_t sourceBytes = srcBitmap->image.BitCount / 8;
            if (straightCopy) {
                // Columns map one to one: no lookup of the source column, no mask.
                const std::int64_t first = std::max(colFirst, -sxs.start);
                const std::int64_t last = std::min(colLast, srcBitmap->image.Width - sxs.start);
                std::uint8_t* p = target + (dx.start + first) * bytesPerPixel;
                const std::uint8_t* q = source + (sxs.start + first) * sourceBytes;
                for (std::int64_t n = first; n < last; ++n, p += bytesPerPixel, q += sourceBytes) {
                    const std::uint32_t bgr = sourceBytes == 1 ? palettedPixel[*q]
                                                               : std::uint32_t{q[0]} | (std::uint32_t{q[1]} << 8) |
                                                                     (std::uint32_t{q[2]} << 16);
                    if (bytesPerPixel == 4) {
                        std::memcpy(p, &bgr, 4);  // blue, green, red, then the zero byte
                    } else {
                        p[0] = static_cast<std::uint8_t>(bgr);
                        p[1] = static_cast<std::uint8_t>(bgr >> 8);
                        p[2] = static_cast<std::uint8_t>(bgr >> 16);
                    }
                }
                continue;
            }
            const std::int64_t myp = my + row;
            const std::uint8_t* maskRow = mask && myp >= 0 && myp < mask->image.Height
                                              ? mask->image.Row(static_cast<std::int32_t>(myp))
                                              : nullptr;
            for (std::int64_t col = colFirst; col < colLast; ++col) {
                const std::int64_t scol = srcColumn[static_cast<std::size_t>(col - colFirst)];
                if (scol < 0 || scol >= srcBitmap->image.Width)
                    continue;
                std::uint8_t code = fore;
                if (mask) {
                    const std::int64_t mxp = mx + col;
                    const bool bit = maskRow && mxp >= 0 && mxp < mask->image.Width &&
                                     ((maskRow[mxp >> 3] >> (7 - (mxp & 7))) & 1) != 0;
                    code = bit ? fore : back;
                }
                if (code == 0xAA)
                    continue;
                std::uint8_t* p = target + (dx.start + col) * bytesPerPixel;
                if (sourceBytes == 1) {
                    const std::uint32_t color = palettedColor[source[scol]];
                    p[0] = GetBValue(color);
                    p[1] = GetGValue(color);
                    p[2] = GetRValue(color);
                } else {
                    const std::uint8_t* q = source + scol * sourceBytes;
                    p[0] = q[0];
                    p[1] = q[1];
                    p[2] = q[2];
                }
                if (bytesPerPixel == 4)
                    p[3] = 0;
            }
            continue;
        }
        for (std::int64_t col = colFirst; col < colLast; ++col) {
            const auto tx = static_cast<std::int32_t>(dx.start + col);
            std::uint32_t s = 0;
            if (needSource) {
                const std::int64_t scol = srcColumn[static_cast<std::size_t>(col - colFirst)];
                if (scol < 0 || scol >= srcBitmap->image.Width)
                    continue;
                s = convert(DibReadRaw(srcBitmap->image, static_cast<std::int32_t>(scol), syRow));
            }
            std::uint8_t code = fore;
            if (mask) {
                const std::int64_t mxp = mx + col, myp = my + row;
                const bool bit =
                    mxp >= 0 && myp >= 0 && mxp < mask->image.Width && myp < mask->image.Height &&
                    DibReadRaw(mask->image, static_cast<std::int32_t>(mxp), static_cast<std::int32_t>(myp)) != 0;
                code = bit ? fore : back;
            }
            if (code == 0xAA)
                continue;
            const std::uint32_t d = DibReadRaw(out, tx, ty);
            DibWriteRaw(out, tx, ty, Rop3(code, pattern, s, d) & outMask);
        }
    }
    if (dst->damage)
        dst->damage(TRect{static_cast<std::int32_t>(dx.start + colFirst),
                          static_cast<std::int32_t>(dy.start + rowFirst), static_cast<std::int32_t>(dx.start + colLast),
                          static_cast<std::int32_t>(dy.start + rowLast)});
    return true;
}

// Far outside any bitmap (at most 2^20 pixels a side), and still small enough
// that a difference of two such coordinates fits in 32 bits.
constexpr std::int32_t kFarCoordinate = 1 << 30;

}  // namespace

std::int32_t FillRect(HDC dc, const TRect& rect, HBRUSH brush) {
    auto found = FindDc(dc);
    if (!found || !T().Find<BrushObject>(AsObject(brush), Kind::Brush))
        return 0;
    const HBRUSH previous = found->brush;
    found->brush = brush;
    // Coordinates beyond any bitmap's reach are pulled in, so that the width
    // and height of even the largest rectangle fit in 32 bits.
    auto pull = [](std::int32_t v) { return std::clamp(v, -kFarCoordinate, kFarCoordinate); };
    const TRect r{pull(rect.Left), pull(rect.Top), pull(rect.Right), pull(rect.Bottom)};
    const bool ok = PatBlt(dc, r.Left, r.Top, r.Width(), r.Height(), PATCOPY);
    found->brush = previous;
    return ok ? 1 : 0;
}

bool PatBlt(HDC dc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, DWORD rop) {
    if (UsesSource(static_cast<std::uint8_t>((rop >> 16) & 0xFF)))
        return Fail();
    auto found = FindDc(dc);
    if (found)
        if (auto brush = T().Find<BrushObject>(AsObject(found->brush), Kind::Brush); brush && brush->null)
            return true;
    return Blit(dc, x, y, width, height, nullptr, 0, 0, 0, 0, nullptr, 0, 0, rop, false);
}

bool BitBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
            std::int32_t srcX, std::int32_t srcY, DWORD rop) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, width, height, nullptr, 0, 0, rop, false);
}

bool StretchBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth, std::int32_t srcHeight, DWORD rop) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, nullptr, 0, 0, rop, false);
}

bool MaskBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
             std::int32_t srcX, std::int32_t srcY, HBITMAP mask, std::int32_t maskX, std::int32_t maskY, DWORD rop4) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, width, height, mask, maskX, maskY, rop4, mask != nullptr);
}

}  // namespace platform
