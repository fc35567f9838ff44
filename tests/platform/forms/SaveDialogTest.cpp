/*
 * Exercises TSaveDialog on a form: how filter text becomes name filters, what an opening dialog is
 * given, and what Execute answers and leaves in FileName. The tests that run Execute install an
 * answer hook, which receives the dialog's view and returns a name to confirm or an empty optional
 * to cancel. The last test sets no hook and lets a second thread act on the real QFileDialog. The
 * initial folder is a fresh temporary one per test, so expected full names are built from Dir().
 */
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include "FormsTestSupport.h"
#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/SaveDialog.h"

namespace {

using namespace platform;
using formstest::FormsTest;

class TSaveDialogs : public FormsTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null FDialog.
        ASSERT_TRUE(FDir.isValid());
        FForm = TForm::Create<TForm>();
        FDialog = FForm->CreateComponent<TSaveDialog>();
        FDialog->SetInitialDir(Dir());
    }
    // Symbolic links are resolved, since the tests compare paths as plain strings and a temporary
    // folder may be reached through a link.
    std::string Dir() const { return QDir(FDir.path()).canonicalPath().toStdString(); }

    // Declared before the form, so it is destroyed after it: the folder outlives the dialog that
    // points at it.
    QTemporaryDir FDir;
    TFormPtr<TForm> FForm;
    TSaveDialog* FDialog = nullptr;
};

TEST_F(TSaveDialogs, FilterTextBecomesTheDialogsFilterList) {
    struct Case {
        const char* filter;
        std::vector<std::string> expected;
    };
    // The text is read as description and pattern pairs split at "|". "Bitmaps|*.bmp;*.dib"
    // becomes "Bitmaps (*.bmp *.dib)", a description that already carries its pattern does not get
    // it twice, and a description without a pattern yields no entry.
    const Case cases[] = {
        {"", {}},
        {"GIF Image (*.gif)|*.gif", {"GIF Image (*.gif)"}},
        {"GIF Image|*.gif", {"GIF Image (*.gif)"}},
        {"Bitmaps|*.bmp;*.dib|All files|*", {"Bitmaps (*.bmp *.dib)", "All files (*)"}},
        {"Dangling description", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(TSaveDialog::NameFilters(c.filter), c.expected);
    }
}

TEST_F(TSaveDialogs, TheOpenDialogShowsFilterSuffixFolderAndProposedName) {
    FDialog->SetFilter("Bitmaps|*.bmp|GIF Image (*.gif)|*.gif");
    // The index counts from 1, so 2 picks the GIF entry and not one past the end.
    FDialog->SetFilterIndex(2);
    FDialog->SetDefaultExt("gif");
    FDialog->SetFileName("anim.gif");
    FDialog->SetTitle("Save the animation");
    TFileDialogView seen;
    TSaveDialog::SetAnswerHook([&](const TFileDialogView& view) -> std::optional<std::string> {
        // Copied so that the view can be checked after Execute has returned; the empty answer then
        // cancels the dialog.
        seen = view;
        return std::nullopt;
    });
    EXPECT_FALSE(FDialog->Execute());
    EXPECT_EQ(seen.Title, "Save the animation");
    EXPECT_EQ(seen.NameFilters, (std::vector<std::string>{"Bitmaps (*.bmp)", "GIF Image (*.gif)"}));
    EXPECT_EQ(seen.SelectedNameFilter, "GIF Image (*.gif)");
    EXPECT_EQ(seen.DefaultSuffix, "gif");
    EXPECT_EQ(seen.Directory, Dir());
    EXPECT_EQ(seen.FileName, "anim.gif");
}

TEST_F(TSaveDialogs, ConfirmedNameGetsTheDefaultExtensionOnlyWhenItHasNone) {
    struct Case {
        const char* typed;
        const char* chosen;
    };
    // Only "anim" gains the suffix. "my.anim" already has one, though not an image's, and
    // "anim.GIF" keeps its capitals.
    const Case cases[] = {
        {"anim", "anim.gif"},     {"anim.gif", "anim.gif"}, {"anim.GIF", "anim.GIF"},
        {"anim.png", "anim.png"}, {"my.anim", "my.anim"},
    };
    FDialog->SetFilter("GIF Image (*.gif)|*.gif");
    FDialog->SetDefaultExt("gif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TSaveDialog::SetAnswerHook([&](const TFileDialogView&) { return std::optional<std::string>(c.typed); });
        ASSERT_TRUE(FDialog->Execute());
        EXPECT_EQ(FDialog->FileName(), Dir() + "/" + c.chosen);
    }
}

TEST_F(TSaveDialogs, CancellingAnswersFalseAndKeepsTheFileName) {
    FDialog->SetFileName("before.gif");
    int asked = 0;
    TSaveDialog::SetAnswerHook([&](const TFileDialogView&) {
        ++asked;
        return std::optional<std::string>();
    });
    EXPECT_FALSE(FDialog->Execute());
    // Shows that the false came from the cancelled answer and not from an Execute that never
    // asked.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(FDialog->FileName(), "before.gif");
}

TEST_F(TSaveDialogs, AnExistingFileIsChosenWithoutAnOverwriteQuestion) {
    QFile existing(QString::fromStdString(Dir() + "/old.gif"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    TSaveDialog::SetAnswerHook([](const TFileDialogView&) { return std::optional<std::string>("old.gif"); });
    ASSERT_TRUE(FDialog->Execute());
    EXPECT_EQ(FDialog->FileName(), Dir() + "/old.gif");
}

// Without a hook the real dialog waits for a person; here a second thread's
// synchronised step plays that person, which also shows that Synchronize is
// serviced while the modal dialog runs its own event loop.
TEST_F(TSaveDialogs, SynchronizeIsServicedWhileTheRealDialogIsOpen) {
    FDialog->SetDefaultExt("gif");
    std::atomic<bool> done{false};
    bool typed = false;  // main thread only
    // Started before Execute, which holds the main thread until the dialog closes.
    std::thread person = formstest::ActOnModalWindow(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* name = dialog ? dialog->findChild<QLineEdit*>() : nullptr;
            if (name == nullptr)
                return false;
            name->setText("typed");
            typed = true;
            // QFileDialog declares accept as protected while QDialog has it public; the call is
            // virtual, so QFileDialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
            return true;
        },
        done);
    const bool confirmed = FDialog->Execute();
    formstest::JoinServicing(person, done);
    EXPECT_TRUE(typed);
    EXPECT_TRUE(confirmed);
    // The typed name has no suffix, so the real dialog path must add the default one as well.
    EXPECT_EQ(FDialog->FileName(), Dir() + "/typed.gif");
}

}  // namespace
