/*
 * Gives each test its own board: a temporary directory serves as the root of the board's file
 * system, and the simulated board is installed on it before the test and uninstalled after it.
 * Tests name files by their path on the board, and the helpers put the root in front. The free
 * functions at the end capture and search the stderr log of an action.
 */
#pragma once

#include "PX04Common/Platform/BoardIO.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "SimulatedBoard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace KZTest
{

// A fresh copy of the simulated board tree, installed as the board for one
// test; multiplexer pauses shortened.
class BoardFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be a writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kz-board-XXXXXX";
        ASSERT_NE (nullptr, ::mkdtemp (pattern));
        root = pattern;
        ASSERT_TRUE (KZ::Sim::InstallSimulatedBoard (root));
        KZ::PX04::SetMuxSettleScale (0.0);
    }

    void TearDown() override
    {
        // Uninstalled before the tree is deleted, so that the board is never in use without its
        // files.
        KZ::Sim::SimulatedBoard::Get().Uninstall();
        std::error_code error;
        std::filesystem::remove_all (root, error);
    }

    KZ::Sim::SimulatedBoard& Board() { return KZ::Sim::SimulatedBoard::Get(); }

    // "print CODE WORD...": prints the words run together and exits with CODE.
    void AddPrintTool()
    {
        Board().AddTool ("print", [] (const std::vector<std::string>& argv, std::string& output) {
            // Words start at index 2, after the tool name and the code: "print 3 a b" outputs "ab"
            // and exits with 3.
            for (std::size_t i = 2; i < argv.size(); ++i)
                output += argv[i];
            return std::atoi (argv.at (1).c_str());
        });
    }

    // Plain joining, so the board path must begin with a slash.
    std::string Path (const std::string& boardPath) const { return root + boardPath; }
    // The board path as the services put it in shell text: the root quoted.
    std::string ShellPath (const std::string& boardPath) const { return "'" + root + "'" + boardPath; }

    // A missing file reads as an empty string, just like an empty one.
    std::string Read (const std::string& boardPath) const
    {
        std::ifstream stream (Path (boardPath), std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    void Write (const std::string& boardPath, const std::string& content)
    {
        std::filesystem::create_directories (std::filesystem::path (Path (boardPath)).parent_path());
        std::ofstream stream (Path (boardPath), std::ios::binary | std::ios::trunc);
        stream << content;
    }

    void Remove (const std::string& boardPath)
    {
        // With an error code, removing something that cannot be removed does not throw.
        std::error_code error;
        std::filesystem::remove_all (Path (boardPath), error);
    }

    void SetCompatible (const std::string& first)
    {
        // The entries are separated by NUL bytes. The explicit length of 14 keeps both NULs, as a
        // string built from the bare literal would end at the first one and be empty.
        Write ("/sys/firmware/devicetree/base/compatible", first + std::string ("\0korvane,px04\0", 14));
    }

    // The texts of the recorded calls.
    std::vector<std::string> CallTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& call : KZ::Sim::SimulatedBoard::Get().GetCalls())
            texts.push_back (call.text);
        return texts;
    }

    std::string root;
};

// Calls must not be nested, since gtest allows one stderr capture at a time.
inline std::string Captured (const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

inline bool Contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

} // namespace KZTest
