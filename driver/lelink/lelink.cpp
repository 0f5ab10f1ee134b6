// lelink: links ELF32 i386 relocatable objects into a dynamically loadable
// Windows 9x virtual device driver (a Linear Executable file).
//
//   lelink --module NAME [--description TEXT] -o OUT.vxd OBJECT...
//
// NAME (1 to 8 of A-Z, 0-9, _) is the module's resident name; the global
// symbol NAME_DDB, the Device Descriptor Block, is exported as ordinal 1.
// Executable sections form the code object, every other allocated section
// the data object. R_386_32 becomes a fixup (or a value, for an absolute
// symbol); R_386_PC32 within one object is resolved here. Anything else is
// refused with a message that names the file and the place.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "le_module.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw lelink::LinkError(path + ": cannot be read");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int Usage() {
    std::cerr << "usage: lelink --module NAME [--description TEXT] -o OUT.vxd OBJECT...\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string module, description, output;
    std::vector<std::string> objects;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--module" || arg == "--description" || arg == "-o") && i + 1 < argc) {
            (arg == "--module" ? module : arg == "-o" ? output : description) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            objects.push_back(arg);
        }
    }
    if (module.empty() || output.empty() || objects.empty())
        return Usage();
    if (description.empty())
        description = module + " virtual device";

    try {
        std::vector<lelink::ElfObject> inputs;
        for (const std::string &path : objects)
            inputs.push_back(lelink::ReadElfObject(path, ReadFile(path)));
        const std::vector<uint8_t> file = lelink::WriteLe(lelink::LinkVxd(inputs, module, description));
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
        out.close();
        if (!out) {
            std::remove(output.c_str());
            throw lelink::LinkError(output + ": cannot be written");
        }
    } catch (const lelink::LinkError &e) {
        std::cerr << "lelink: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
