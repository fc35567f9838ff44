/*
 * Builds the one-line account of a frame folder and decides whether it holds the full numbered
 * run. LookAtFrameFolder tries each expected file name in turn, sorting the names into those
 * present and those missing, and passes the present ones to DescribeOthers, which lists the folder
 * itself and sums up what is left by kind. The two results are then joined into one of four
 * wordings. File system errors are not thrown from these checks: a file that can't be examined
 * counts as missing, and a listing that fails ends early.
 */
#include "app/FrameFolder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "gifkit/platform/SysUtils.h"

namespace app {

namespace {

// Kinds of other entries named one by one; the rest are counted together.
constexpr std::size_t kKindsNamed = 3;

std::string Counted(std::size_t Count, const std::string& One, const std::string& Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// "2 .png files, 1 .txt file and 1 folder": the entries that are not
// numbered bitmaps, the most common kinds first.
std::string DescribeOthers(const std::string& Folder, const std::set<std::string>& Numbered) {
    std::map<std::string, std::size_t> extensions;
    std::size_t folders = 0;
    std::error_code error;
    // If the folder can't be opened the iterator starts out equal to end, and a failing increment
    // ends the loop too, so the text covers the entries counted up to then, possibly none.
    for (std::filesystem::directory_iterator entry(Folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path& path = entry->path();
        if (Numbered.count(path.filename().string()) != 0)
            continue;
        std::error_code kindError;
        // An entry whose kind can't be determined answers false here and is counted as a file
        // under its extension.
        if (entry->is_directory(kindError)) {
            ++folders;
            continue;
        }
        std::string extension = path.extension().string();
        // Lower case makes "A.PNG" and "b.png" one kind. The unsigned char parameter matters
        // because tolower is undefined for negative values other than EOF.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        ++extensions[extension];
    }
    std::vector<std::pair<std::size_t, std::string>> kinds;
    for (const auto& [extension, count] : extensions)
        kinds.emplace_back(count, extension.empty()
                                      ? Counted(count, "file without an extension", "files without an extension")
                                      : Counted(count, extension + " file", extension + " files"));
    if (folders > 0)
        kinds.emplace_back(folders, Counted(folders, "folder", "folders"));
    // The map yields extensions in alphabetical order and folders are appended last; a stable sort
    // keeps that order among equal counts, so the same contents give the same text.
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
    std::vector<std::string> named;
    std::size_t rest = 0;
    // Four kinds are all named, since a remainder made of one kind would save nothing. With five
    // kinds counted 9, 5, 3, 2 and 1, the first three are named and the rest become "3 other
    // entries".
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (i < kKindsNamed || kinds.size() == kKindsNamed + 1)
            named.push_back(kinds[i].second);
        else
            rest += kinds[i].first;
    if (rest > 0)
        named.push_back(Counted(rest, "other entry", "other entries"));
    std::string text;
    for (std::size_t i = 0; i < named.size(); ++i)
        text += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + named[i];
    return text;
}

}  // namespace

TFrameFolderReport LookAtFrameFolder(const std::string& Folder) {
    // FrameFileNameIn joins folder and number without adding a separator, so the prefix has to end
    // in exactly one, whether or not the caller typed it.
    const std::string prefix = platform::ExcludeTrailingPathDelimiter(Folder) + platform::PathDelim;
    const std::string first = platform::ExtractFileName(TForm1::FrameFileNameIn(prefix, 0));
    const std::string last = platform::ExtractFileName(TForm1::FrameFileNameIn(prefix, TForm1::FrameCount - 1));
    std::set<std::string> numbered;
    std::vector<std::string> missing;
    for (std::int32_t i = 0; i < TForm1::FrameCount; ++i) {
        const std::string file = TForm1::FrameFileNameIn(prefix, i);
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            numbered.insert(platform::ExtractFileName(file));
        else
            missing.push_back(platform::ExtractFileName(file));
    }
    const std::string others = DescribeOthers(Folder, numbered);
    const std::string wanted = "Generate reads " + first + " to " + last;
    const std::string count = std::to_string(TForm1::FrameCount);
    TFrameFolderReport report;
    report.Complete = missing.empty();
    // The order of the cases matters: past this test missing has at least one name, which makes
    // missing.front() valid below.
    if (report.Complete)
        report.Line = Folder + ": " + count + " numbered bitmaps, " + first + " to " + last +
                      (others.empty() ? "" : ", and " + others);
    else if (!numbered.empty())
        report.Line =
            Folder + ": " + std::to_string(numbered.size()) + " of the " + count +
            " numbered bitmaps Generate reads; " +
            (missing.size() == 1 ? missing.front() + " is missing"
                                 : std::to_string(missing.size()) + " are missing, the first " + missing.front());
    else if (others.empty())
        report.Line = Folder + ": empty; " + wanted + " (gifkit generate takes frames of other names)";
    else
        report.Line = Folder + ": no numbered bitmaps, but " + others + "; " + wanted +
                      " (gifkit generate takes frames of other names)";
    return report;
}

}  // namespace app
