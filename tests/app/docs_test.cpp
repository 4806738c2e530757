// The automation page documents what the binary does: every command form the script parser takes and every
// kind of trace record the sources write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/script.h"

namespace {

// The docs folder and the source folders are both looked up under this root, one level above the
// content directory.
const std::filesystem::path kRoot = std::filesystem::path(SHIFTRACE_CONTENT_DIR).parent_path();

// A file that cannot be opened gives an empty string and no error, so the tests assert that the
// section they cut from it is not empty.
std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The part of the page from the heading `from` up to the heading `to`.
std::string Section(const std::string& page, const std::string& from, const std::string& to) {
    // The newlines on both sides make the heading match as a whole line: "## Script" is not found
    // inside "### Script" or "## Scripting".
    const std::size_t a = page.find("\n" + from + "\n");
    // The search for the end starts at the opening heading, so the same text earlier on the page
    // cannot close the section.
    const std::size_t b = page.find("\n" + to + "\n", a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos) return {};
    return page.substr(a, b - a);
}

TEST(AutomationDocs, EveryScriptCommandFormIsARowOfTheScriptTables) {
    const std::string script = Section(Read(kRoot / "docs/automation.md"), "## Script", "## Trace records");
    ASSERT_FALSE(script.empty()) << "docs/automation.md has no Script section before Trace records";
    const auto forms = shiftrace::app::ScriptCommandForms();
    ASSERT_FALSE(forms.empty());
    for (const std::string& form : forms) {
        // The form has to open a code span and end at a space or the closing backtick, so
        // `wait-for` does not count as documentation of `wait`.
        const bool documented = script.find("`" + form + " ") != std::string::npos ||
                                script.find("`" + form + "`") != std::string::npos;
        EXPECT_TRUE(documented) << "`" << form << "` is not documented in docs/automation.md";
    }
}

TEST(AutomationDocs, EveryTraceKindTheSourcesWriteHasItsOwnHeading) {
    const std::string records = Section(Read(kRoot / "docs/automation.md"), "## Trace records", "## Device profile");
    ASSERT_FALSE(records.empty()) << "docs/automation.md has no Trace records section before Device profile";
    // Only a kind written as a literal first argument is matched; \s* lets it stand on the line
    // after the bracket.
    const std::regex emit(R"re(\.Emit\(\s*"([a-z_-]+)")re");
    std::set<std::string> kinds;
    for (const char* layer : {"engine", "platform", "monetization", "game", "app"}) {
        // The iterator throws when a folder is missing, so a renamed layer fails the test and is
        // not skipped.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kRoot / layer)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string text = Read(entry.path());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), emit); it != std::sregex_iterator(); ++it)
                kinds.insert((*it)[1]);
        }
    }
    // The scan itself must see the records every run writes.
    ASSERT_TRUE(kinds.count("scene") && kinds.count("log") && kinds.count("quit")) << kinds.size() << " kinds found";
    for (const std::string& kind : kinds)
        EXPECT_NE(records.find("\n### " + kind + "\n"), std::string::npos)
            << "trace kind '" << kind << "' has no ### heading in docs/automation.md";
}

}  // namespace
