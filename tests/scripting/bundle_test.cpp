#ifdef ORLO_WAH_BUNDLE_MODULE

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// The wah bundle links the script engine: hosts must still find a module that asks for no
// executable stack and shows nothing but its three entry points.

namespace {

// One read of the whole module: it is hundreds of megabytes in sanitizer builds, and a character
// iterator under the sanitizers takes minutes over that.
std::vector<char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<char> data(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (!in)
        data.clear();
    return data;
}

template <class T> const T* At(const std::vector<char>& data, size_t offset, size_t count = 1)
{
    return offset + sizeof(T) * count <= data.size() ? reinterpret_cast<const T*>(data.data() + offset)
                                                     : nullptr;
}

} // namespace

TEST(ScriptingInTheBundle, NoExecutableStackAndOnlyTheThreeEntryPoints)
{
    const std::vector<char> data = ReadFile(ORLO_WAH_BUNDLE_MODULE);
    const auto* header = At<Elf64_Ehdr>(data, 0);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(std::memcmp(header->e_ident, ELFMAG, SELFMAG), 0);

    const auto* programs = At<Elf64_Phdr>(data, header->e_phoff, header->e_phnum);
    ASSERT_NE(programs, nullptr);
    const auto* stack = std::find_if(programs, programs + header->e_phnum,
                                     [](const Elf64_Phdr& p) { return p.p_type == PT_GNU_STACK; });
    ASSERT_NE(stack, programs + header->e_phnum);
    EXPECT_EQ(stack->p_flags & PF_X, 0u);

    const auto* sections = At<Elf64_Shdr>(data, header->e_shoff, header->e_shnum);
    ASSERT_NE(sections, nullptr);
    std::set<std::string> exported;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        const auto* symbols = At<Elf64_Sym>(data, sections[i].sh_offset, count);
        ASSERT_NE(symbols, nullptr);
        for (size_t s = 0; s < count; ++s) {
            const int binding = ELF64_ST_BIND(symbols[s].st_info);
            if (symbols[s].st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            exported.insert(data.data() + strings.sh_offset + symbols[s].st_name);
        }
    }
    EXPECT_EQ(exported, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

#endif
