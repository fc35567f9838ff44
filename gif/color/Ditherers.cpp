/*
 * Turns rows of 24-bit pixels into palette indices, with the plain engine matching each colour as
 * it is and the others spreading the matching error over neighbouring pixels. A caller handles a
 * row with DitherRow, or pixel by pixel with DitherPixel and SkipPixel, and then calls NextRow,
 * which reverses the direction and moves the error storage on. The column, its step and the error
 * cursor are shared by all these calls and must move together. Error sums are kept undivided, as
 * weight times error, and are divided once when the receiving pixel is matched.
 */
#include "gifkit/gif/color/Ditherers.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace gif {

namespace {

// Pairs a name with a factory for one ditherer class. The lambda captures nothing, so the
// description holds no state of its own, and each call yields a new engine owned by the caller.
template <class Ditherer>
const TDitherEngineClass MakeClass(const char* Name) {
    return {Name, [](std::int32_t RowWidth, TColorLookup& Lookup) -> std::unique_ptr<TDitherEngine> {
                return std::make_unique<Ditherer>(RowWidth, Lookup);
            }};
}

// Entries covering a row and a margin of Margin entries on either side.
std::size_t ErrorEntries(std::int32_t RowWidth, std::int32_t Margin) {
    // A width of 10 with a margin of 2 gives 14 entries, column c lying at entry c + 2. The margin
    // lets edge pixels spread error without bounds tests; shares that land there are never read
    // for a pixel. A negative width counts as 0, so that it cannot turn into a huge size_t.
    return static_cast<std::size_t>(std::max(RowWidth, 0) + 2 * Margin);
}

std::vector<std::int32_t> ErrorArray(std::int32_t RowWidth, std::int32_t Margin) {
    return std::vector<std::int32_t>(ErrorEntries(RowWidth, Margin), 0);
}

// The pixel matched after correcting each channel by the error sum it has
// gathered (rounded toward zero, then clamped); answers the index and the
// error each channel makes. Advances the ditherer's column, as the base
// DitherPixel does.
template <class L>
std::uint8_t CorrectAndMatch(TDitherEngine& Engine, L& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue,
                             const std::int32_t (&Sum)[3], std::int32_t Divisor, std::uint8_t& OutRed,
                             std::uint8_t& OutGreen, std::uint8_t& OutBlue, std::int32_t (&Error)[3]) {
    // Adding half the divisor before a division that truncates rounds positive sums to the nearest
    // value but treats negative ones differently: with a divisor of 42, a sum of 30 gives 51 / 42
    // = 1, while -30 gives -9 / 42 = 0.
    const std::int32_t half = Divisor / 2;
    const std::int32_t red = std::clamp(Red + (Sum[0] + half) / Divisor, 0, 255);
    const std::int32_t green = std::clamp(Green + (Sum[1] + half) / Divisor, 0, 255);
    const std::int32_t blue = std::clamp(Blue + (Sum[2] + half) / Divisor, 0, 255);
    const std::uint8_t index = Lookup.MatchColor(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                                 static_cast<std::uint8_t>(blue), OutRed, OutGreen, OutBlue);
    Engine.StepColumn();
    // The error is measured from the clamped value, so it stays within -255 to 255 and cannot
    // build up where the palette lacks a bright or dark enough colour. A value of 250 with a
    // correction of 10 is clamped to 255; if 240 is matched, 15 is passed on and the excess 5 is
    // dropped.
    Error[0] = red - OutRed;
    Error[1] = green - OutGreen;
    Error[2] = blue - OutBlue;
    return index;
}

// Runs Step for each column of a row from the ditherer's current column in
// its direction; Step dithers that pixel and moves the column on.
template <class PixelStep>
void WalkRow(const TDitherEngine& Engine, const std::uint8_t* Source, std::uint8_t* Target, PixelStep&& Step) {
    const std::int32_t width = Engine.RowWidth();
    // The column is read again from the engine after each pixel, so Step has to move it or the
    // loop would not end. Starting at the current column lets a row begun with DitherPixel or
    // SkipPixel be finished here.
    for (std::int32_t column = Engine.CurrentColumn(); column >= 0 && column < width; column = Engine.CurrentColumn()) {
        // Source and Target are the starts of their rows whatever the direction. Pixels are stored
        // blue, green, red, hence the reversed indices.
        const std::uint8_t* pixel = Source + 3 * static_cast<std::ptrdiff_t>(column);
        Target[column] = Step(pixel[2], pixel[1], pixel[0]);
    }
}

}  // namespace

// ---------------------------------------------------------------- TDitherEngine

const TDitherEngineClass TDitherEngine::ClassInfo = MakeClass<TDitherEngine>("TDitherEngine");

std::uint8_t TDitherEngine::DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                                        std::uint8_t& OutGreen, std::uint8_t& OutBlue) {
    const std::uint8_t index = FColorLookup->MatchColor(Red, Green, Blue, OutRed, OutGreen, OutBlue);
    StepColumn();
    return index;
}

// Successive rows run in opposite directions. After a left-to-right row of width 10, the next
// starts at column 9 with step -1. Overriding methods call this before they derive their own steps
// and cursor from ColumnStep.
void TDitherEngine::NextRow() {
    FColumnStep = -FColumnStep;
    FCurrentColumn = FColumnStep > 0 ? 0 : FRowWidth - 1;
}

void TDitherEngine::DitherRow(const std::uint8_t* Source, std::uint8_t* Target) {
    VisitColorLookup(*FColorLookup, [&](auto& Lookup) {
        // The platform's query answers a colour the same way every time, so
        // a pixel like the one before it need not ask again. The other kinds
        // answer faster than the comparison pays for, and a lookup of
        // another class may answer differently, so they are asked for every
        // pixel.
        constexpr bool kSameAnswerAgain = std::is_same_v<std::remove_cvref_t<decltype(Lookup)>, TSlowColorLookup>;
        // The column lives in a register here: Target may alias any member.
        const std::int32_t step = FColumnStep;
        std::int32_t column = FCurrentColumn;
        std::uint8_t red = 0, green = 0, blue = 0, index = 0;
        // RGB leaves the top byte 0, so no colour equals this start value and the first pixel is
        // sure to be looked up.
        std::uint32_t previous = 0xFFFFFFFF;
        for (; column >= 0 && column < FRowWidth; column += step) {
            const std::uint8_t* pixel = Source + 3 * static_cast<std::ptrdiff_t>(column);
            if constexpr (kSameAnswerAgain) {
                const std::uint32_t color = RGB(pixel[2], pixel[1], pixel[0]);
                if (color != previous) {
                    index = Lookup.MatchColor(pixel[2], pixel[1], pixel[0], red, green, blue);
                    previous = color;
                }
            } else {
                index = Lookup.MatchColor(pixel[2], pixel[1], pixel[0], red, green, blue);
            }
            Target[column] = index;
        }
        // The column ends outside the row, at the width or at -1, so a further DitherRow before
        // NextRow writes nothing.
        FCurrentColumn = column;
    });
}

// ---------------------------------------------------------------- TFloydSteinbergDitherer

const TDitherEngineClass TFloydSteinbergDitherer::ClassInfo =
    MakeClass<TFloydSteinbergDitherer>("TFloydSteinbergDitherer");

// One row of errors is enough here, with three interleaved channels per entry and a margin of 1:
// column c starts at element 3 * (c + 1). Entries for the next row overwrite those of the current
// row once they have been read.
TFloydSteinbergDitherer::TFloydSteinbergDitherer(std::int32_t RowWidth, TColorLookup& Lookup)
    : TDitherEngine(RowWidth, Lookup), FNextRowErrors(3 * ErrorEntries(RowWidth, 1), 0) {}

namespace {

// One channel of a Floyd-Steinberg row: the two sums that build the next
// row's entries. The share of the next pixel in the row is 7 x Below, both
// coming from the last error, so it needs no sum of its own.
struct TFloydSteinbergChannel {
    std::int32_t Below;
    std::int32_t BelowBehind;

    // The value corrected by what the pixel has gathered from the row above
    // and from the pixel before it.
    std::int32_t Corrected(std::uint8_t Value, std::int32_t Gathered) const {
        constexpr std::int32_t kDivisor = 16;
        // Gathered comes from the row above and 7 * Below from the pixel just done. With Value
        // 100, Below 10 and Gathered 30 the sum is 70 + 30 + 8 = 108, which divided by 16 gives 6,
        // so the result is 106.
        return std::clamp(Value + (7 * Below + Gathered + kDivisor / 2) / kDivisor, 0, 255);
    }

    // Hands the error on: the entry behind is complete, the others move up.
    void Spread(std::int32_t Error, std::int32_t& Behind) {
        // An entry of the next row gets weights 1, 5 and 3 from three successive pixels. Starting
        // from zeros, errors of 8 and then -4 give BelowBehind = 40 and then Behind = 40 - 12 =
        // 28, which is 5 x 8 + 3 x -4. The three assignments must keep this order, because each
        // reads a sum that the next one replaces.
        Behind = BelowBehind + 3 * Error;
        BelowBehind = Below + 5 * Error;
        Below = Error;
    }
};

}  // namespace

// A local copy of the position and channel sums that stays apart from the members while pixels are
// processed. Cursor points into FNextRowErrors, so that vector must not be resized while a state
// is in use.
struct TFloydSteinbergDitherer::TRowState {
    std::int32_t Column;
    std::int32_t* Cursor;
    // Named rather than indexed, so that the compiler keeps them in registers.
    TFloydSteinbergChannel Red, Green, Blue;
};

TFloydSteinbergDitherer::TRowState TFloydSteinbergDitherer::SaveState() {
    return {CurrentColumn(),
            FNextRowErrors.data() + 3 * static_cast<std::ptrdiff_t>(FNextRowCursor),
            {FBelow[0], FBelowBehind[0]},
            {FBelow[1], FBelowBehind[1]},
            {FBelow[2], FBelowBehind[2]}};
}

void TFloydSteinbergDitherer::RestoreState(const TRowState& State) {
    SetCurrentColumn(State.Column);
    // The cursor always moves by whole entries of three channels, so this division leaves no
    // remainder.
    FNextRowCursor = static_cast<std::int32_t>((State.Cursor - FNextRowErrors.data()) / 3);
    const TFloydSteinbergChannel* channels[3] = {&State.Red, &State.Green, &State.Blue};
    for (int c = 0; c < 3; ++c) {
        FBelow[c] = channels[c]->Below;
        FBelowBehind[c] = channels[c]->BelowBehind;
    }
}

// Dithers one pixel purely on State; the engine's members follow when the caller runs
// RestoreState. Step must be the direction of the row, as it decides which side is behind and
// which entry is the pixel's own.
template <std::int32_t Step, class L>
std::uint8_t TFloydSteinbergDitherer::Diffuse(TRowState& State, L& Lookup, std::uint8_t Red, std::uint8_t Green,
                                              std::uint8_t Blue, std::uint8_t& OutRed, std::uint8_t& OutGreen,
                                              std::uint8_t& OutBlue) {
    std::int32_t* behind = State.Cursor;
    // Cursor points at the entry behind the pixel, so the pixel's own entry is one step ahead.
    // Left to right, column 0 has entry 0 behind it and reads entry 1. Writing stays one entry
    // behind reading, which is what lets a single array serve both rows.
    const std::int32_t* own = behind + 3 * Step;
    const std::int32_t red = State.Red.Corrected(Red, own[0]);
    const std::int32_t green = State.Green.Corrected(Green, own[1]);
    const std::int32_t blue = State.Blue.Corrected(Blue, own[2]);
    const std::uint8_t index = Lookup.MatchColor(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                                 static_cast<std::uint8_t>(blue), OutRed, OutGreen, OutBlue);
    State.Column += Step;
    State.Red.Spread(red - OutRed, behind[0]);
    State.Green.Spread(green - OutGreen, behind[1]);
    State.Blue.Spread(blue - OutBlue, behind[2]);
    State.Cursor += 3 * Step;
    return index;
}

std::uint8_t TFloydSteinbergDitherer::DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue,
                                                  std::uint8_t& OutRed, std::uint8_t& OutGreen, std::uint8_t& OutBlue) {
    // Saving and restoring around one pixel gives the same results as DiffuseRow and allows the
    // two to be mixed within a row.
    TRowState state = SaveState();
    const std::uint8_t index = ColumnStep() > 0
                                   ? Diffuse<1>(state, ColorLookup(), Red, Green, Blue, OutRed, OutGreen, OutBlue)
                                   : Diffuse<-1>(state, ColorLookup(), Red, Green, Blue, OutRed, OutGreen, OutBlue);
    RestoreState(state);
    return index;
}

void TFloydSteinbergDitherer::SkipPixel() {
    TRowState state = SaveState();
    const std::int32_t step = ColumnStep();
    std::int32_t* behind = state.Cursor;
    // An error of 0 still has to go through Spread: it completes the entry behind with what
    // earlier pixels left, and clears Below so that nothing carries across the skipped pixel. What
    // the skipped pixel itself had gathered is dropped.
    state.Red.Spread(0, behind[0]);
    state.Green.Spread(0, behind[1]);
    state.Blue.Spread(0, behind[2]);
    state.Cursor += 3 * step;
    state.Column += step;
    RestoreState(state);
}

void TFloydSteinbergDitherer::NextRow() {
    for (std::size_t c = 0; c < 3; ++c) {
        // After a full row the cursor stands on the last column's entry, which no later pixel has
        // completed. It is stored before the base call turns the direction and the cursor is
        // reset. The last pixel's share beyond the edge is dropped by clearing FBelow.
        FNextRowErrors[3 * static_cast<std::size_t>(FNextRowCursor) + c] = FBelowBehind[c];
        FBelow[c] = FBelowBehind[c] = 0;
    }
    TDitherEngine::NextRow();
    // The cursor starts on the margin entry behind the first pixel: entry 0 going right, or entry
    // RowWidth + 1 going left, where the last column's own entry is RowWidth.
    FNextRowCursor = ColumnStep() > 0 ? 0 : RowWidth() + 1;
}

template <std::int32_t Step, class L>
void TFloydSteinbergDitherer::DiffuseRow(L& Lookup, const std::uint8_t* Source, std::uint8_t* Target) {
    TRowState state = SaveState();
    const std::int32_t width = RowWidth();
    std::uint8_t red = 0, green = 0, blue = 0;
    // The state stays local for the whole row, so the engine's column and sums are out of date
    // until RestoreState writes them back.
    while (state.Column >= 0 && state.Column < width) {
        const std::int32_t column = state.Column;
        const std::uint8_t* pixel = Source + 3 * static_cast<std::ptrdiff_t>(column);
        Target[column] = Diffuse<Step>(state, Lookup, pixel[2], pixel[1], pixel[0], red, green, blue);
    }
    RestoreState(state);
}

void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* Source, std::uint8_t* Target) {
    // Each direction is a loop of its own, with the step a constant.
    VisitColorLookup(ColorLookup(), [&](auto& Lookup) {
        if (ColumnStep() > 0)
            DiffuseRow<1>(Lookup, Source, Target);
        else
            DiffuseRow<-1>(Lookup, Source, Target);
    });
}

// ---------------------------------------------------------------- T5by3Ditherer

T5by3Ditherer::T5by3Ditherer(std::int32_t RowWidth, TColorLookup& Lookup, std::int32_t WeightSum)
    : TDitherEngine(RowWidth, Lookup), FWeightSum(WeightSum) {
    // The arrays are grouped by row and then by channel: 0 to 2 hold the current row's red, green
    // and blue, 3 to 5 the next row and 6 to 8 the one after. A margin of 2 covers the kernels'
    // reach of two columns.
    for (auto& row : FErrorRows)
        row = ErrorArray(RowWidth, 2);
}

// Shared by the kernels that spread over five columns and three rows. Kernel is the type through
// which SpreadError is called, so DitherRow can pass a concrete class while DitherPixel passes the
// base and leaves the choice to the override.
template <class Kernel, class L>
std::uint8_t T5by3Ditherer::Diffuse(Kernel& Self, L& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue,
                                    std::uint8_t& OutRed, std::uint8_t& OutGreen, std::uint8_t& OutBlue) {
    const auto at = static_cast<std::size_t>(FErrorCursor);
    const std::int32_t sum[3] = {FErrorRows[0][at], FErrorRows[1][at], FErrorRows[2][at]};
    std::int32_t error[3];
    const std::uint8_t index =
        CorrectAndMatch(*this, Lookup, Red, Green, Blue, sum, FWeightSum, OutRed, OutGreen, OutBlue, error);
    // CorrectAndMatch has already moved the column, but the error still belongs to the old
    // position. Hence the index saved in at, and the cursor moving last.
    for (std::size_t c = 0; c < 3; ++c)
        if (error[c] != 0)
            Self.SpreadError(&FErrorRows[c][at], &FErrorRows[3 + c][at], &FErrorRows[6 + c][at], error[c]);
    FErrorCursor += ColumnStep();
    return index;
}

std::uint8_t T5by3Ditherer::DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                                        std::uint8_t& OutGreen, std::uint8_t& OutBlue) {
    return Diffuse(*this, ColorLookup(), Red, Green, Blue, OutRed, OutGreen, OutBlue);
}

void T5by3Ditherer::SkipPixel() {
    // Column and cursor advance together to keep the cursor at the column plus 2. The error
    // gathered for the skipped pixel is not passed on.
    StepColumn();
    FErrorCursor += ColumnStep();
}

void T5by3Ditherer::NextRow() {
    for (std::size_t c = 0; c < 3; ++c) {
        // The finished row is cleared first and then swapped down to become the empty last row,
        // while the other two move up. Just the vectors' buffers change places; no entries are
        // copied.
        std::fill(FErrorRows[c].begin(), FErrorRows[c].end(), 0);
        std::swap(FErrorRows[c], FErrorRows[3 + c]);
        std::swap(FErrorRows[3 + c], FErrorRows[6 + c]);
    }
    TDitherEngine::NextRow();
    // Both values depend on the new direction, so they have to follow the base call. The cursor
    // starts at entry 2 for column 0, or at RowWidth + 1 for the last column, which is RowWidth -
    // 1 plus the margin.
    FDoubleStep = 2 * ColumnStep();
    FErrorCursor = ColumnStep() > 0 ? 2 : RowWidth() + 1;
}

template <class Kernel>
void T5by3Ditherer::DiffuseRow(Kernel& Self, const std::uint8_t* Source, std::uint8_t* Target) {
    // The visitor runs once for the row with the lookup's own type, so the kind of lookup is not
    // decided again for each pixel.
    VisitColorLookup(ColorLookup(), [&](auto& Lookup) {
        std::uint8_t red = 0, green = 0, blue = 0;
        WalkRow(*this, Source, Target, [&](std::uint8_t R, std::uint8_t G, std::uint8_t B) {
            return Diffuse(Self, Lookup, R, G, B, red, green, blue);
        });
    });
}

void T5by3Ditherer::DitherRow(const std::uint8_t* Source, std::uint8_t* Target) {
    // The address of the class description identifies the exact class, which makes the casts
    // valid. A class with another description takes the last branch, which gives the same kind of
    // result through the base type.
    const TDitherEngineClass* kind = &ClassType();
    if (kind == &TStuckiDitherer::ClassInfo)
        DiffuseRow(static_cast<TStuckiDitherer&>(*this), Source, Target);
    else if (kind == &TSierraDitherer::ClassInfo)
        DiffuseRow(static_cast<TSierraDitherer&>(*this), Source, Target);
    else if (kind == &TJaJuNiDitherer::ClassInfo)
        DiffuseRow(static_cast<TJaJuNiDitherer&>(*this), Source, Target);
    else
        DiffuseRow(*this, Source, Target);
}

const TDitherEngineClass TStuckiDitherer::ClassInfo = MakeClass<TStuckiDitherer>("TStuckiDitherer");

// The weights add up to 42, and FWeightSum must be that number for the error to be passed on in
// full. An error of 10 adds 80 to the next pixel, which becomes (80 + 21) / 42 = 2. Going left, s
// and d are -1 and -2, which mirrors the pattern.
void TStuckiDitherer::SpreadError(std::int32_t* Row0, std::int32_t* Row1, std::int32_t* Row2, std::int32_t Error) {
    const std::int32_t s = ColumnStep(), d = DoubleStep();
    Row0[s] += 8 * Error;
    Row0[d] += 4 * Error;
    Row1[-d] += 2 * Error;
    Row1[-s] += 4 * Error;
    Row1[0] += 8 * Error;
    Row1[s] += 4 * Error;
    Row1[d] += 2 * Error;
    Row2[-d] += Error;
    Row2[-s] += 2 * Error;
    Row2[0] += 4 * Error;
    Row2[s] += 2 * Error;
    Row2[d] += Error;
}

const TDitherEngineClass TSierraDitherer::ClassInfo = MakeClass<TSierraDitherer>("TSierraDitherer");

// The weights add up to 32, which FWeightSum has to match. The last row reaches just one column to
// each side, unlike the other two kernels.
void TSierraDitherer::SpreadError(std::int32_t* Row0, std::int32_t* Row1, std::int32_t* Row2, std::int32_t Error) {
    const std::int32_t s = ColumnStep(), d = DoubleStep();
    Row0[s] += 5 * Error;
    Row0[d] += 3 * Error;
    Row1[-d] += 2 * Error;
    Row1[-s] += 4 * Error;
    Row1[0] += 5 * Error;
    Row1[s] += 4 * Error;
    Row1[d] += 2 * Error;
    Row2[-s] += 2 * Error;
    Row2[0] += 3 * Error;
    Row2[s] += 2 * Error;
}

const TDitherEngineClass TJaJuNiDitherer::ClassInfo = MakeClass<TJaJuNiDitherer>("TJaJuNiDitherer");

// The weights add up to 48, which FWeightSum has to match: a change to one weight here needs the
// same change in the divisor.
void TJaJuNiDitherer::SpreadError(std::int32_t* Row0, std::int32_t* Row1, std::int32_t* Row2, std::int32_t Error) {
    const std::int32_t s = ColumnStep(), d = DoubleStep();
    Row0[s] += 7 * Error;
    Row0[d] += 5 * Error;
    Row1[-d] += 3 * Error;
    Row1[-s] += 5 * Error;
    Row1[0] += 7 * Error;
    Row1[s] += 5 * Error;
    Row1[d] += 3 * Error;
    Row2[-d] += Error;
    Row2[-s] += 3 * Error;
    Row2[0] += 5 * Error;
    Row2[s] += 3 * Error;
    Row2[d] += Error;
}

// ---------------------------------------------------------------- TSteveArcheDitherer

const TDitherEngineClass TSteveArcheDitherer::ClassInfo = MakeClass<TSteveArcheDitherer>("TSteveArcheDitherer");

TSteveArcheDitherer::TSteveArcheDitherer(std::int32_t RowWidth, TColorLookup& Lookup)
    : TDitherEngine(RowWidth, Lookup) {
    // Four rows of three channels, grouped as in T5by3Ditherer. The kernel reaches three columns
    // to either side, hence the margin of 3.
    for (auto& row : FErrorRows)
        row = ErrorArray(RowWidth, 3);
}

template <class L>
std::uint8_t TSteveArcheDitherer::Diffuse(L& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue,
                                          std::uint8_t& OutRed, std::uint8_t& OutGreen, std::uint8_t& OutBlue) {
    // Equal to the sum of the twelve weights below, so a fully spread error is neither amplified
    // nor reduced before rounding and clamping.
    constexpr std::int32_t kDivisor = 200;
    const auto at = static_cast<std::size_t>(FErrorCursor);
    const std::int32_t sum[3] = {FErrorRows[0][at], FErrorRows[1][at], FErrorRows[2][at]};
    std::int32_t error[3];
    const std::uint8_t index =
        CorrectAndMatch(*this, Lookup, Red, Green, Blue, sum, kDivisor, OutRed, OutGreen, OutBlue, error);
    const std::int32_t s = ColumnStep(), d = FDoubleStep, t = FTripleStep;
    for (std::size_t c = 0; c < 3; ++c) {
        const std::int32_t e = error[c];
        if (e == 0)
            continue;
        std::int32_t* row0 = &FErrorRows[c][at];
        std::int32_t* row1 = &FErrorRows[3 + c][at];
        std::int32_t* row2 = &FErrorRows[6 + c][at];
        std::int32_t* row3 = &FErrorRows[9 + c][at];
        // The next pixel in the row gets nothing directly; the first share goes two columns ahead.
        // An error of 10 adds 320 there, which is later read as (320 + 100) / 200 = 2.
        row0[d] += 32 * e;
        row1[-t] += 12 * e;
        row1[-s] += 26 * e;
        row1[s] += 30 * e;
        row1[t] += 16 * e;
        row2[-d] += 12 * e;
        row2[0] += 26 * e;
        row2[d] += 12 * e;
        row3[-t] += 5 * e;
        row3[-s] += 12 * e;
        row3[s] += 12 * e;
        row3[t] += 5 * e;
    }
    FErrorCursor += s;
    return index;
}

std::uint8_t TSteveArcheDitherer::DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue,
                                              std::uint8_t& OutRed, std::uint8_t& OutGreen, std::uint8_t& OutBlue) {
    return Diffuse(ColorLookup(), Red, Green, Blue, OutRed, OutGreen, OutBlue);
}

void TSteveArcheDitherer::SkipPixel() {
    // Column and cursor move together, and the skipped pixel's gathered error goes no further.
    StepColumn();
    FErrorCursor += ColumnStep();
}

void TSteveArcheDitherer::NextRow() {
    for (std::size_t c = 0; c < 3; ++c) {
        // The cleared current row travels through the three swaps to the last place, and each of
        // the others moves one row nearer.
        std::fill(FErrorRows[c].begin(), FErrorRows[c].end(), 0);
        std::swap(FErrorRows[c], FErrorRows[3 + c]);
        std::swap(FErrorRows[3 + c], FErrorRows[6 + c]);
        std::swap(FErrorRows[6 + c], FErrorRows[9 + c]);
    }
    TDitherEngine::NextRow();
    // The steps and the cursor are taken from the direction that the base call has just set. Going
    // left, the last column lies at entry RowWidth - 1 + 3 = RowWidth + 2.
    FDoubleStep = 2 * ColumnStep();
    FTripleStep = 3 * ColumnStep();
    FErrorCursor = ColumnStep() > 0 ? 3 : RowWidth() + 2;
}

void TSteveArcheDitherer::DitherRow(const std::uint8_t* Source, std::uint8_t* Target) {
    VisitColorLookup(ColorLookup(), [&](auto& Lookup) {
        std::uint8_t red = 0, green = 0, blue = 0;
        // Diffuse moves the engine's column through CorrectAndMatch, which is what carries WalkRow
        // to the next pixel.
        WalkRow(*this, Source, Target, [&](std::uint8_t R, std::uint8_t G, std::uint8_t B) {
            return Diffuse(Lookup, R, G, B, red, green, blue);
        });
    });
}

// ---------------------------------------------------------------- TBurkesDitherer

const TDitherEngineClass TBurkesDitherer::ClassInfo = MakeClass<TBurkesDitherer>("TBurkesDitherer");

TBurkesDitherer::TBurkesDitherer(std::int32_t RowWidth, TColorLookup& Lookup) : TDitherEngine(RowWidth, Lookup) {
    // Two rows of three channels are enough, since the kernel reaches just the row below. The
    // margin of 2 matches its reach of two columns.
    for (auto& row : FErrorRows)
        row = ErrorArray(RowWidth, 2);
}

template <class L>
std::uint8_t TBurkesDitherer::Diffuse(L& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue,
                                      std::uint8_t& OutRed, std::uint8_t& OutGreen, std::uint8_t& OutBlue) {
    // The sum of the seven weights below. An error of 4 adds 32 to the next pixel, which corrects
    // it by (32 + 16) / 32 = 1.
    constexpr std::int32_t kDivisor = 32;
    const auto at = static_cast<std::size_t>(FErrorCursor);
    const std::int32_t sum[3] = {FErrorRows[0][at], FErrorRows[1][at], FErrorRows[2][at]};
    std::int32_t error[3];
    const std::uint8_t index =
        CorrectAndMatch(*this, Lookup, Red, Green, Blue, sum, kDivisor, OutRed, OutGreen, OutBlue, error);
    const std::int32_t s = ColumnStep(), d = FDoubleStep;
    for (std::size_t c = 0; c < 3; ++c) {
        const std::int32_t e = error[c];
        // A channel that was matched exactly would add zeros to all seven entries, so it is passed
        // over.
        if (e == 0)
            continue;
        std::int32_t* row0 = &FErrorRows[c][at];
        std::int32_t* row1 = &FErrorRows[3 + c][at];
        row0[s] += 8 * e;
        row0[d] += 4 * e;
        row1[-d] += 2 * e;
        row1[-s] += 4 * e;
        row1[0] += 8 * e;
        row1[s] += 4 * e;
        row1[d] += 2 * e;
    }
    // The cursor moves even when no channel had an error, or it would fall behind the column that
    // CorrectAndMatch has already advanced.
    FErrorCursor += s;
    return index;
}

std::uint8_t TBurkesDitherer::DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                                          std::uint8_t& OutGreen, std::uint8_t& OutBlue) {
    return Diffuse(ColorLookup(), Red, Green, Blue, OutRed, OutGreen, OutBlue);
}

void TBurkesDitherer::SkipPixel() {
    // Keeps the cursor at the column plus 2; the skipped pixel's gathered error is left behind and
    // cleared by NextRow.
    StepColumn();
    FErrorCursor += ColumnStep();
}

void TBurkesDitherer::NextRow() {
    for (std::size_t c = 0; c < 3; ++c) {
        // With two rows a single swap is enough: the row below becomes the current one, and the
        // cleared one collects errors for the row after it.
        std::fill(FErrorRows[c].begin(), FErrorRows[c].end(), 0);
        std::swap(FErrorRows[c], FErrorRows[3 + c]);
    }
    TDitherEngine::NextRow();
    // FDoubleStep has to change sign with the direction, or the shares two columns away would land
    // on the wrong side.
    FDoubleStep = 2 * ColumnStep();
    FErrorCursor = ColumnStep() > 0 ? 2 : RowWidth() + 1;
}

void TBurkesDitherer::DitherRow(const std::uint8_t* Source, std::uint8_t* Target) {
    // One row with the lookup's own type. The three colour variables just receive the matched
    // colour for the error and are not read here.
    VisitColorLookup(ColorLookup(), [&](auto& Lookup) {
        std::uint8_t red = 0, green = 0, blue = 0;
        WalkRow(*this, Source, Target, [&](std::uint8_t R, std::uint8_t G, std::uint8_t B) {
            return Diffuse(Lookup, R, G, B, red, green, blue);
        });
    });
}

}  // namespace gif
