#pragma once

// TSaveDialog: asks the user for the name of a file to write.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gifkit/platform/forms/Component.h"

namespace platform {

// What the open dialog shows, for a hook that answers it in place of a
// person.
struct TFileDialogView {
    std::string Title;
    std::vector<std::string> NameFilters;  // as the dialog lists them
    std::string SelectedNameFilter;
    std::string DefaultSuffix;
    std::string Directory;
    std::string FileName;  // the text in the file name box
};

// Answers an open dialog: the text typed into the file name box and then
// confirmed, or nullopt to cancel.
using TFileDialogAnswer = std::function<std::optional<std::string>(const TFileDialogView& View)>;

class TSaveDialog : public TComponent {
public:
    PLATFORM_CLASS_NAME(TSaveDialog)
    explicit TSaveDialog(TForm& Owner) : TComponent(Owner) {}

    // Pairs of description and patterns, all separated by '|':
    // "GIF Image (*.gif)|*.gif". Patterns of one pair are separated by ';'.
    const std::string& Filter() const { return FFilter; }
    void SetFilter(const std::string& Value) { FFilter = Value; }
    // The chosen pair, counted from 1.
    std::int32_t FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(std::int32_t Value) { FFilterIndex = Value; }
    // Appended, after a dot, to a typed name that has no extension.
    const std::string& DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
    // Proposed before, the chosen file's full path after a confirmed Execute.
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }
    const std::string& InitialDir() const { return FInitialDir; }
    void SetInitialDir(const std::string& Value) { FInitialDir = Value; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value) { FTitle = Value; }

    // Shows the dialog, modal, and answers whether the user confirmed a name.
    // Cancelling leaves FileName as it was.
    bool Execute();

    // The dialog's filter list for a Filter text (exposed for tests).
    static std::vector<std::string> NameFilters(const std::string& Filter);

    // Installs a hook that answers every dialog once it is open; an empty
    // hook leaves the dialogs to the user. For tests.
    static void SetAnswerHook(TFileDialogAnswer Hook);

private:
    std::string FFilter;
    std::int32_t FFilterIndex = 1;
    std::string FDefaultExt;
    std::string FFileName;
    std::string FInitialDir;
    std::string FTitle;
};

}  // namespace platform
