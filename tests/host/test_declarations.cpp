// The three declarations of the exports cannot drift apart: frame/qmComm.def
// (names and __stdcall argument sizes), include/qmComm.h and
// include/qmComm.pas must name the same functions with the same number and
// 32-bit sizes of arguments and the same kind of result.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the three declaration sources as text below QM_SOURCE_DIR and, with regular expressions,
// reduces every export to a Signature of stack slot sizes plus a result kind. The .def file yields
// only a decorated byte total per name, so the header's slots are summed and checked against it,
// and the Pascal signature is then compared with the header's slot by slot. Parsing problems and
// names present in one source but not another go into one list, each reported as its own failure
// at the end, so one run shows every disagreement.
std::string ReadSource(const std::string& name) {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whitespace runs become one space, and a single space at either end is then dropped; e.g.
// "unsigned", a line break and "char" with spaces around them become "unsigned char".
std::string Squeezed(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    return std::regex_replace(text, std::regex(R"(^ | $)"), "");
}

// What a caller sees of one export: argument slots in bytes, and the kind
// of its result.
struct Signature {
    std::vector<int> arguments;
    std::string result;  // none, byte, int32, int64, pointer
    // Defaulted equality compares slot lists and result kinds, which EXPECT_EQ on the Pascal and
    // header signatures relies on; the stream operator below prints them for failures, e.g. (4 8 )
    // -> int32.
    bool operator==(const Signature&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Signature& s) {
    out << "(";
    for (int size : s.arguments) out << size << " ";
    return out << ") -> " << s.result;
}

// The sum is what the @N decoration of a stdcall name counts, e.g. slots 4 and 8 give 12 for
// Name@12.
int Total(const Signature& s) {
    int total = 0;
    for (int size : s.arguments) total += size;
    return total;
}

std::map<std::string, int> DefSizes() {
    std::map<std::string, int> sizes;
    std::string def = ReadSource("frame/qmComm.def");
    // Only indented lines of the form name@digits match, one per line thanks to multiline; a
    // repeated name keeps its last size.
    std::regex entry(R"(^\s+(\w+)@(\d+)\s*$)", std::regex::multiline);
    for (auto it = std::sregex_iterator(def.begin(), def.end(), entry); it != std::sregex_iterator(); ++it)
        sizes[(*it)[1]] = std::stoi((*it)[2]);
    return sizes;
}

// C types: a pointer, an int-sized value or long long.
std::string CKind(const std::string& type) {
    std::string t = Squeezed(type);
    if (t == "void") return "none";
    // A type holding '*' or starting with Qm counts as a pointer. Only long long later gets an
    // 8-byte slot, so any other unrecognized argument type still counts as 4 bytes, while an
    // unrecognized result type yields text that matches no Pascal kind.
    if (t.find('*') != std::string::npos || t.rfind("Qm", 0) == 0) return "pointer";
    if (t == "unsigned char") return "byte";
    if (t == "long long") return "int64";
    if (t == "int" || t == "unsigned int") return "int32";
    return "unknown C type " + t;
}

std::map<std::string, Signature> HeaderSignatures() {
    std::map<std::string, Signature> found;
    std::string header = ReadSource("include/qmComm.h");
    // Captures the result type before __stdcall, the name and the argument list; the list must
    // hold no parentheses, and empty parentheses give no arguments because getline then reads
    // nothing.
    std::regex declaration(R"(QMCOMM_API\s+([^;]*?)\s*__stdcall\s*(\w+)\s*\(([^)]*)\)\s*;)");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator();
         ++it) {
        Signature s;
        s.result = CKind((*it)[1]);
        std::string arguments = (*it)[3];
        std::stringstream list(arguments);
        for (std::string argument; std::getline(list, argument, ',');) {
            // The type is all but the last word (the parameter's name).
            std::string type = std::regex_replace(Squeezed(argument), std::regex(R"(\s*\w+$)"), "");
            s.arguments.push_back(CKind(type) == "int64" ? 8 : 4);
        }
        found[(*it)[2]] = s;
    }
    return found;
}

// Pascal types: what a stdcall caller pushes for them on 32-bit Windows.
// A short string goes by reference (const or var); a boolean or integer
// takes a 32-bit slot.
int PascalSlot(const std::string& modifier, const std::string& type) {
    // A ShortString passed by value has no known slot and gives -1, like any type not listed here.
    if (type == "ShortString") return modifier.empty() ? -1 : 4;
    if (!modifier.empty()) return 4;
    if (type == "Int64") return 8;
    for (const char* slot : {"PAnsiChar", "PWideChar", "ByteBool", "LongBool", "Integer", "LongWord", "THandle",
                             "TQmLogCallback", "TQmFolderCallback", "PQmStringList"})
        if (type == slot) return 4;
    return -1;
}

std::string PascalKind(const std::string& result) {
    if (result.empty()) return "none";
    if (result == "ByteBool") return "byte";
    if (result == "Int64") return "int64";
    if (result == "PAnsiChar") return "pointer";
    if (result == "Integer" || result == "LongBool") return "int32";
    return "unknown Pascal type " + result;
}

std::map<std::string, Signature> PascalSignatures(std::vector<std::string>& problems) {
    std::map<std::string, Signature> found;
    std::string unit = ReadSource("include/qmComm.pas");
    // Only declarations with a parenthesised list, stdcall and an external QmCommDll name clause
    // are read; case is ignored, and the result type is optional so that procedures match too.
    std::regex declaration(
        R"((procedure|function)\s+(\w+)\s*\(([^)]*)\)\s*(?::\s*(\w+)\s*)?;\s*stdcall\s*;\s*external\s+QmCommDll\s+name\s+'(\w+)'\s*;)",
        std::regex::icase);
    for (auto it = std::sregex_iterator(unit.begin(), unit.end(), declaration); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        if ((*it)[5] != name) problems.push_back(name + " is bound to the export " + std::string((*it)[5]));
        // True when a function lacks a result or a procedure has one.
        if (((*it)[1] == "function") == std::string((*it)[4]).empty())
            problems.push_back(name + ": a function needs a result, a procedure has none");
        Signature s;
        s.result = PascalKind((*it)[4]);
        std::string groups = (*it)[3];
        std::stringstream list(groups);
        for (std::string group; std::getline(list, group, ';');) {
            std::smatch parts;
            std::string g = Squeezed(group);
            // A group is an optional const or var, one or more names split by commas, a colon and
            // one type word, e.g. "var a, b: LongWord".
            if (!std::regex_match(g, parts, std::regex(R"(^(?:(const|var) )?([\w, ]+?) ?: ?(\w+)$)"))) {
                problems.push_back(name + ": cannot read the arguments " + g);
                continue;
            }
            // A -1 slot is still pushed, so the signature comparison fails as well as the problem
            // being listed.
            int slot = PascalSlot(parts[1], parts[3]);
            if (slot < 0) problems.push_back(name + ": no known 32-bit form for " + g);
            std::stringstream names(parts[2].str());
            // One slot per name: "a, b: Integer" gives two 4-byte slots.
            for (std::string each; std::getline(names, each, ',');) s.arguments.push_back(slot);
        }
        found[name] = s;
    }
    return found;
}

TEST(Declarations, DefHeaderAndPascalUnitAgree) {
    const std::map<std::string, int> def = DefSizes();
    const std::map<std::string, Signature> header = HeaderSignatures();
    std::vector<std::string> problems;
    const std::map<std::string, Signature> pascal = PascalSignatures(problems);
    // The .def file must export exactly nineteen names.
    EXPECT_EQ(def.size(), 19u);

    for (const auto& [name, size] : def) {
        auto h = header.find(name);
        auto p = pascal.find(name);
        if (h == header.end()) {
            problems.push_back(name + " is missing from qmComm.h");
            continue;
        }
        if (p == pascal.end()) {
            problems.push_back(name + " is missing from qmComm.pas");
            continue;
        }
        EXPECT_EQ(Total(h->second), size) << name << " in qmComm.h: " << h->second;
        EXPECT_EQ(p->second, h->second) << name << " in qmComm.pas";
    }
    // The reverse direction: anything declared in either source must also be exported.
    for (const auto& [name, s] : header)
        if (!def.count(name)) problems.push_back(name + " is declared in qmComm.h but not exported");
    for (const auto& [name, s] : pascal)
        if (!def.count(name)) problems.push_back(name + " is declared in qmComm.pas but not exported");
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

}  // namespace
