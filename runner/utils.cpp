/*
 * Redirects the standard streams to a newly allocated console and turns the process's UTF-16
 * command line into UTF-8 arguments.
 */
#include "utils.h"

#include "engine/engine.h"
#include "platform/win32.h"

#include <cstdio>
#include <iostream>

#include <unistd.h>

void AttachOutputConsole() {
    if (!platform::AllocConsole()) return;
    if (!std::freopen(platform::ConsoleDevice(), "w", stdout)) ::dup2(::fileno(stdout), 1);
    if (!std::freopen(platform::ConsoleDevice(), "w", stderr)) ::dup2(::fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engine::resyncOutputStreams();
}

std::vector<std::string> CollectLaunchArguments() {
    int argc = 0;
    char16_t** argv = platform::CommandLineToArgvW(platform::GetCommandLineW(), &argc);
    // A line that cannot be split gives the same empty list as one without arguments.
    if (!argv) return {};
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(WideToUtf8(argv[i]));
    platform::LocalFree(argv);
    return args;
}

std::string WideToUtf8(const char16_t* text) {
    if (!text) return {};
    // With length -1 the size includes the terminator: "é" reports 3, so length is 2. The second
    // call passes the explicit text length, so no terminator is written and the output fits
    // exactly.
    const int withTerminator = platform::WideCharToMultiByte(
        platform::CP_UTF8, platform::WC_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    const int length = withTerminator - 1;
    if (withTerminator == 0 || length == 0) return {};
    std::string out(static_cast<size_t>(length), '\0');
    const int converted = platform::WideCharToMultiByte(
        platform::CP_UTF8, platform::WC_ERR_INVALID_CHARS, text,
        static_cast<int>(std::char_traits<char16_t>::length(text)), out.data(), length);
    if (converted == 0) return {};
    return out;
}
