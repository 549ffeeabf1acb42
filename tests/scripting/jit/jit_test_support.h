/*
 * Lets a test own a page for one scope, look up how an address is mapped and turn emitted bytes
 * into text. Mapping rereads the memory map at each call, so it follows pages created or freed in
 * between. Disassemble writes the bytes to a temporary file, runs objdump on it and parses the
 * output; an unusable folder or a failed run gives an empty map.
 */
#pragma once
// Shared fixtures of the JIT tests: a page reference released at scope end, a hint address
// inside this program's code and the system disassembler.

#include "scripting/jit/executable_page.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/system/temp_folder.h"

namespace Orlo::ScriptJit::Testing {

// Takes over the reference the caller holds and does not retain another. Copying is deleted so
// that it is released once; the pointer must not be null.
struct PageRef
{
    assembler::ExecutablePage* page;
    explicit PageRef(assembler::ExecutablePage* p) : page(p) {}
    PageRef(const PageRef&) = delete;
    PageRef& operator=(const PageRef&) = delete;
    ~PageRef() { page->Release(); }
    assembler::ExecutablePage* operator->() const { return page; }
};

inline void HintTarget() {}
inline const void* Hint()
{
    return reinterpret_cast<const void*>(&HintTarget);
}

// The line of /proc/self/maps holding the address, empty when nothing is mapped there.
inline std::string Mapping(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream in(line);
        in >> std::hex >> from >> dash >> to;
        // The end address is exclusive, so an address equal to it belongs to the next mapping, if
        // any.
        if (at >= from && at < to)
            return line;
    }
    return {};
}

inline bool Mapped(const void* address)
{
    return !Mapping(address).empty();
}

inline const char* const kObjdump = "/usr/bin/objdump";

// Decoded instructions by offset: (length, text).
inline std::map<std::size_t, std::pair<std::size_t, std::string>>
Disassemble(const std::vector<std::uint8_t>& bytes)
{
    std::map<std::size_t, std::pair<std::size_t, std::string>> out;
    const CTempFolder folder;
    if (folder.Path().empty())
        return out;
    const std::string path = folder / "code.bin";
    folder.MakeFile("code.bin", std::string(bytes.begin(), bytes.end()));
    // Intel syntax gives the operand order the tests search for. The -w option keeps a long
    // instruction on one line; a wrapped one would be counted as two entries.
    const std::string command =
        std::string(kObjdump) + " -D -b binary -m i386:x86-64 -M intel -w '" + path + "'";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string s(line);
            // Instruction lines have the form offset, ":", tab, hex bytes, tab, text. Header lines
            // lack ":\t" and are skipped.
            const auto colon = s.find(":\t");
            if (colon == std::string::npos)
                continue;
            std::size_t offset = 0;
            std::istringstream(s.substr(0, colon)) >> std::hex >> offset;
            const auto tab = s.find('\t', colon + 2);
            // Without a second tab the count is huge and substr stops at the end of the line. "48
            // 89 d8" then counts as length 3.
            const std::string hex = s.substr(colon + 2, tab - colon - 2);
            std::size_t length = 0;
            std::istringstream hexes(hex);
            std::string byte;
            while (hexes >> byte)
                ++length;
            out[offset] = {length, tab == std::string::npos ? "" : s.substr(tab + 1)};
        }
        ::pclose(pipe);
    }
    return out;
}

} // namespace Orlo::ScriptJit::Testing
