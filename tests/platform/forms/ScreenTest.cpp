/*
 * Checks that Screen->SetCursor keeps at most one Qt override cursor of its own and that crDefault
 * removes just that one, by reading the application's override cursor after each change.
 */
#include <QCursor>
#include <QGuiApplication>

#include "FormsTestSupport.h"

namespace {

using namespace platform;
using formstest::FormsTest;

class TScreenCursor : public FormsTest {};

// BitmapCursor stands for "no override" here, as no test sets such a cursor.
Qt::CursorShape OverrideShape() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor == nullptr ? Qt::BitmapCursor : cursor->shape();
}

TEST_F(TScreenCursor, HourGlassShowsTheBusyCursorAndDefaultRestores) {
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Screen->SetCursor(crHourGlass);
    EXPECT_EQ(Screen->Cursor(), -11);
    EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    Screen->SetCursor(crHourGlass);
    Screen->SetCursor(crCross);
    EXPECT_EQ(OverrideShape(), Qt::CrossCursor) << "a change replaces the override instead of stacking";
    // One crDefault must undo three SetCursor calls, which fails if any of them had stacked an
    // extra override.
    Screen->SetCursor(crDefault);
    EXPECT_EQ(Screen->Cursor(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(TScreenCursor, RestoringLeavesSomeoneElsesOverride) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::SizeAllCursor));
    Screen->SetCursor(crHourGlass);
    EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    Screen->SetCursor(crDefault);
    EXPECT_EQ(OverrideShape(), Qt::SizeAllCursor);
    // Pops the cursor this test pushed itself.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
