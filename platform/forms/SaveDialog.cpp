/*
 * Runs a modal Qt save dialog built from the component's stored fields and copies the answer back
 * into them. Execute turns the Filter text into Qt name filters, presets filter, suffix, folder
 * and name, then blocks in exec until the dialog closes. An installed hook answers from a timer
 * that fires inside that loop, working from a snapshot of the dialog. FFileName and FFilterIndex
 * change only after a confirmed run that yields a file.
 */
#include "gifkit/platform/forms/SaveDialog.h"

#include <QFileDialog>
#include <QTimer>
#include <exception>
#include <mutex>

#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Widgets.h"

namespace platform {

namespace {

// One hook shared by all dialogs of the process, constructed on first use.
TFileDialogAnswer& AnswerHook() {
    static TFileDialogAnswer hook;
    return hook;
}

// Keeps empty parts, so pairs stay aligned: "a||b" gives "a", "", "b", and an empty text gives one
// empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

TFileDialogView ViewOf(const QFileDialog& dialog) {
    TFileDialogView view;
    view.Title = dialog.windowTitle().toStdString();
    for (const QString& filter : dialog.nameFilters())
        view.NameFilters.push_back(filter.toStdString());
    view.SelectedNameFilter = dialog.selectedNameFilter().toStdString();
    view.DefaultSuffix = dialog.defaultSuffix().toStdString();
    view.Directory = dialog.directory().absolutePath().toStdString();
    const QStringList selected = dialog.selectedFiles();
    if (!selected.isEmpty())
        view.FileName = QFileInfo(selected.first()).fileName().toStdString();
    return view;
}

}  // namespace

std::vector<std::string> TSaveDialog::NameFilters(const std::string& Filter) {
    std::vector<std::string> filters;
    if (Filter.empty())
        return filters;
    const std::vector<std::string> parts = Split(Filter, '|');
    // Steps by pairs and drops a last description that has no patterns: "A|*.a|B" yields only "A
    // (*.a)".
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        for (const std::string& pattern : Split(parts[i + 1], ';'))
            patterns += (patterns.empty() ? "" : " ") + pattern;
        // The dialog reads the patterns from the last parenthesised group;
        // a description that already ends with them is shown as it is.
        const std::string& description = parts[i];
        // "Pictures|*.gif;*.bmp" arrives here as "(*.gif *.bmp)" and becomes "Pictures (*.gif
        // *.bmp)".
        const std::string group = "(" + patterns + ")";
        if (description.size() >= group.size() &&
            description.compare(description.size() - group.size(), group.size(), group) == 0)
            filters.push_back(description);
        else
            filters.push_back(description + " " + group);
    }
    return filters;
}

void TSaveDialog::SetAnswerHook(TFileDialogAnswer Hook) { AnswerHook() = std::move(Hook); }

bool TSaveDialog::Execute() {
    // Qt's own dialog rather than the desktop's: the same on every desktop,
    // and one a test can answer.
    QFileDialog dialog(WidgetOf(Owner()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!FTitle.empty())
        dialog.setWindowTitle(QString::fromStdString(FTitle));
    QStringList filters;
    for (const std::string& filter : NameFilters(FFilter))
        filters.append(QString::fromStdString(filter));
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FFilterIndex counts from 1 and the list from 0; an index out of range leaves the
        // dialog's own selection.
        if (FFilterIndex >= 1 && FFilterIndex <= filters.size())
            dialog.selectNameFilter(filters[FFilterIndex - 1]);
    }
    dialog.setDefaultSuffix(QString::fromStdString(FDefaultExt));
    if (!FInitialDir.empty())
        dialog.setDirectory(QString::fromStdString(FInitialDir));
    if (!FFileName.empty())
        dialog.selectFile(QString::fromStdString(FFileName));

    std::exception_ptr hookError;
    // Works on a copy, so the hook may be replaced while the dialog is open. The timer can only
    // fire once exec runs the event loop, and the captured locals outlive that call.
    if (const TFileDialogAnswer hook = AnswerHook()) {
        QTimer::singleShot(0, &dialog, [&dialog, &hookError, hook] {
            try {
                if (const std::optional<std::string> typed = hook(ViewOf(dialog))) {
                    dialog.selectFile(QString::fromStdString(*typed));
                    // QFileDialog declares accept protected; through the base class it is
                    // callable, and the virtual call still runs the file dialog's version.
                    static_cast<QDialog&>(dialog).accept();  // as the dialog's Save button does
                }
            } catch (...) {
                // An exception must not cross Qt's dispatch, so it is carried out of the loop and
                // rethrown after exec.
                hookError = std::current_exception();
            }
            // A name the dialog did not take (a folder, an empty one) would
            // leave it waiting for a person.
            if (dialog.isVisible())
                dialog.reject();
        });
    }
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    // Comes before the check of confirmed, since a hook that threw also ends in reject and would
    // pass for a cancel.
    if (hookError)
        std::rethrow_exception(hookError);
    if (!confirmed)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    FFileName = files.first().toStdString();
    // With no filters set the lookup gives -1 and FFilterIndex stays; identical entries resolve to
    // the first.
    const auto index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0)
        FFilterIndex = static_cast<std::int32_t>(index) + 1;
    return true;
}

}  // namespace platform
