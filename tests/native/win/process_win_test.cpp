/*
 * Checks command-line quoting and child-process handling on Windows. Output from win::command_line
 * is split again with CommandLineToArgvW, the system's own parser. Every kNasty argument must come
 * back intact, both alone and all together. The Children tests start the real test child to check
 * that arguments arrive whole and that exit codes, crash status included, come back as signed
 * ints. They also check that a missing program fails with the system's file-not-found text.
 */
#include "core/process.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/win/command_line.h"
#include "core/win/win_text.h"
#include "temp_env.h"
#include "win/child.h"

namespace tessly {
namespace {

namespace fs = std::filesystem;

// Arguments that a naive join would break.
const std::vector<std::string> kNasty = {
    "plain",
    "",
    "two words",
    "tab\there",
    "say \"hi\"",
    "\"",
    "\"\"",
    "trailing\\",
    "trailing two\\\\",
    "C:\\Program Files\\Tessly\\",
    "\\\\server\\share\\a b\\",
    "back\\\"quote",
    "back\\\\\"quote two",
    "a\\b\\c",
    "  ",
    "line\nbreak",
    "课表 作业",
    "/select,C:\\a b\\qvl-desktop.log",
    "%PATH%",
    "^&|<>",
};

std::vector<std::string> split_like_a_child(const std::wstring& command_line) {
    int n = 0;
    LPWSTR* list = CommandLineToArgvW(command_line.c_str(), &n);
    std::vector<std::string> out;
    // When the split fails, list is null and out stays empty, which the comparisons then report as
    // a mismatch.
    for (int i = 0; list && i < n; ++i) out.push_back(win::narrow(list[i]));
    LocalFree(list);
    return out;
}

TEST(CommandLine, EveryArgumentSurvivesTheSplit) {
    for (const auto& arg : kNasty) {
        const std::wstring cmd = win::command_line(L"C:\\Program Files\\Tessly\\qvl-desktop.exe", {win::widen(arg)});
        EXPECT_EQ(split_like_a_child(cmd),
                  (std::vector<std::string>{"C:\\Program Files\\Tessly\\qvl-desktop.exe", arg}))
            << win::narrow(cmd);
    }
    std::vector<std::wstring> all;
    for (const auto& a : kNasty) all.push_back(win::widen(a));
    auto split = split_like_a_child(win::command_line(L"C:\\t\\x.exe", all));
    ASSERT_FALSE(split.empty());
    // The first element is the program, so it is dropped before comparing with kNasty.
    EXPECT_EQ(std::vector<std::string>(split.begin() + 1, split.end()), kNasty);
}

class Children : public testing::TempEnv {};

TEST_F(Children, ArgumentsArriveWholeInARealChild) {
    fs::path report = root() / "run" / "args.json";
    std::vector<std::string> args = kNasty;
    // The report flag goes last, so the child's JSON must hold every argument after the program,
    // including the flag itself.
    args.push_back("--report=" + path_text(report));
    auto child = start_process(testing::test_child(), args);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(wait_process(child.value()), 0);
    EXPECT_EQ(nlohmann::json::parse(read_text(report)), nlohmann::json(args));
}

TEST_F(Children, ExitCodesAsWindowsReportsThem) {
    fs::path plan = root() / "run" / "plan.txt";
    // Each start takes one line from the plan and writes the rest back, so the four runs follow
    // the four lines in order.
    write_text(plan, "exit 0\nexit 3\ncrash\nexit -2\n");
    const std::vector<std::string> args = {"--plan=" + path_text(plan)};
    // An access violation ends with status 0xC0000005, read as signed.
    for (int expected : {0, 3, -1073741819, -2}) {
        auto child = start_process(testing::test_child(), args);
        ASSERT_TRUE(child) << child.error();
        EXPECT_EQ(wait_process(child.value()), expected);
    }
}

TEST_F(Children, AMissingProgramGivesTheSystemsError) {
    // An empty program name must fail in the same way as a path that does not exist.
    for (const std::string& missing : {path_text(root() / "nothing.exe"), std::string()}) {
        auto child = start_process(missing, {});
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error(), win::error_text(ERROR_FILE_NOT_FOUND)) << missing;
        EXPECT_TRUE(child.error().ends_with("(os error 2)")) << child.error();
    }
}

TEST(OwnExecutable, PathIsTheRunningProgram) {
    fs::path self(win::widen(own_executable_path()));
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self.filename(), "process_win_test.exe");
    EXPECT_TRUE(fs::exists(self));
}

}  // namespace
}  // namespace tessly
