/*
 * Walks a script's lines with the runner's own parser and reports what the runner would do with
 * each line and any trap it finds, counting the warnings. The three entry points differ only in
 * where the lines come from. CheckScriptFile reads a file and either takes the lines from a
 * container, found by its kind mark, or hands the bytes to CheckPlainScript, which applies the
 * runner's size bounds and splits them into lines. Each path then runs one Checker over the lines
 * and appends the summary line. The Checker carries the current macro values from line to line, so
 * a set line changes how every later line expands.
 */
#include "script/script_check.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "protect/DataFile.h"
#include "script/macros.h"
#include "script/script_line.h"
#include "script/volume_root.h"

namespace qm {
namespace {

// The file attributes attrib sets when its argument has no number.
constexpr int32_t kNormalAttributes = 0x80;

// The set variables that are also macros: gamepath, gameexe, quorindelpath.
constexpr std::array<int, 4> kSetVariableMacro{-1, 0, 1, 5};

// Built piece by piece: GCC 12 misreads "literal" + std::string&&.
std::string Enclosed(char open, std::string_view text, char close) {
    std::string out(1, open);
    out += text;
    out += close;
    return out;
}

std::string Quoted(std::string_view text) { return Enclosed('"', text, '"'); }

class Checker {
public:
    Checker(const std::vector<std::string>& lines, const ScriptCheckSettings& settings)
        : lines_(lines), lead_(settings.lead) {
        for (size_t i = 0; i < values_.size(); ++i) {
            std::string_view name = kMacroNames[i];
            // A macro without a given value gets a placeholder built from its name without the
            // percent signs: "%GamePath%" loses one byte at each end to become "GamePath", giving
            // "<GamePath>", so the report shows where the value would go.
            values_[i] = settings.values[i] ? *settings.values[i] : Enclosed('<', name.substr(1, name.size() - 2), '>');
        }
    }

    void Run(ScriptCheckReport& report) {
        report_ = &report;
        // next_ is stepped past the line before CheckLine runs, so inside CheckLine it indexes the
        // following line, which CommandFollows and CheckRegistryBlock rely on. A block check can
        // move it further, and the loop resumes after the block; number_ is the 1-based number
        // used in every prefix.
        while (next_ < lines_.size()) {
            number_ = next_ + 1;
            CheckLine(lines_[next_++]);
        }
    }

private:
    void Say(std::string_view what) { report_->lines.push_back(LinePrefix() + std::string(what)); }
    void Warn(std::string_view what) {
        report_->lines.push_back(LinePrefix() + "warning: " + std::string(what));
        ++report_->warnings;
    }
    std::string LinePrefix() const { return "line " + std::to_string(number_) + ": "; }

    // These are views into values_, valid until values_ changes, which only CheckSet does; the
    // block check takes them once, and no set runs inside a block.
    MacroValues Values() const {
        const auto& v = values_;
        return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
    }

    void CheckLine(const std::string& line) {
        ScriptLine parsed = ParseScriptLine(line);
        if (parsed.kind == ScriptLine::Skip) {
            // A Skip line is told apart again here by its trimmed text: it is empty, or starts
            // with a comment mark, or is otherwise too short to be a command.
            if (parsed.trimmed.empty())
                Say("blank");
            else if (parsed.trimmed[0] == ';' || parsed.trimmed[0] == ':')
                Say("comment");
            else
                Say("skipped, shorter than six bytes: " + parsed.trimmed);
            return;
        }
        if (parsed.kind == ScriptLine::Illegal) {
            Say("illegal command: " + parsed.trimmed);
            Warn("no blank after the command word: the runner logs the line as an illegal command");
            return;
        }
        // ParseScriptLine has already lowered the word, so the exact comparison in FindCommandWord
        // matches whatever case the script uses.
        int number = FindCommandWord(parsed.word);
        if (number < 0) {
            Say("illegal command: " + parsed.trimmed);
            Warn("unknown command word " + Quoted(parsed.word) + ": the runner logs the line as an illegal command");
            return;
        }
        // Expanded with the values as they stand now, after every earlier set line.
        const std::string argument = ExpandMacros(parsed.argument, Values());
        const std::string_view word = kCommandWords[static_cast<size_t>(number)];
        // set and writereg return here because they write their own lines and warnings, and the
        // comma checks below do not apply to them.
        if (word == "set") return CheckSet(argument, parsed);
        if (word == "writereg") return CheckRegistryBlock();

        // The argument is cut after expansion, so a comma that comes from a macro value splits it
        // just as a written comma would.
        std::optional<CommaPair> pair = SplitAtFirstComma(argument);
        if (word == "copy") {
            Say(pair ? "copy " + Quoted(pair->first) + " to " + Quoted(pair->second) : "copy " + argument);
        } else if (word == "attrib") {
            const std::string file = pair ? pair->first : argument;
            // Without a comma no number is read and 128 is used; with one, the text after the
            // comma goes to ToIntDef with 128 as its default.
            const int32_t attributes = pair ? ToIntDef(pair->second, kNormalAttributes) : kNormalAttributes;
            Say("attrib " + Quoted(file) + " to attributes " + std::to_string(attributes));
        } else if (word == "updatefile") {
            Say(pair ? "updatefile local " + Quoted(pair->first) + " from remote " + Quoted(pair->second)
                     : "updatefile " + argument);
        } else if (word == "createlnk") {
            std::vector<std::string> fields = ShortcutFields(argument);
            if (fields.size() >= 2)
                Say("createlnk " + Quoted(fields[0]) + " to " + Quoted(fields[1]) +
                    (fields.size() > 2 ? " with arguments " + Quoted(fields[2]) : ""));
            else
                Say("createlnk " + argument);
        } else if (word == "deldir" || word == "delfile") {
            Say(std::string(word) + " " + Quoted(argument));
        } else {
            Say(std::string(word) + " " + argument);
        }

        // The raw argument is scanned rather than the expanded one, so a "%" inside an inserted
        // value is never reported as an unknown macro.
        WarnUnknownMacros(parsed.argument);
        if (!pair && (word == "copy" || word == "updatefile"))
            Warn(std::string(word) + " without a comma between its two names: the runner does nothing");
        if (!pair && word == "attrib")
            Warn("attrib without a comma: the whole argument names the file and its attributes become 128 (normal)");
        if (word == "createlnk" && ShortcutFields(argument).size() < 2)
            Warn("createlnk needs at least a shortcut and a target, separated by a comma: the runner creates nothing");
        // Both forms are passed: the raw text shows which macros were used, and the expanded text
        // is the path being judged.
        if (word == "deldir" || word == "delfile") WarnDangerousPath(word, parsed.argument, argument);
        if (word == "exitwindows" && CommandFollows())
            Warn("once the shutdown or restart starts the runner stops: the lines after this one do not run");
    }

    // True when any later line, counted from next_, parses as anything other than Skip; an illegal
    // line counts too.
    bool CommandFollows() const {
        for (size_t i = next_; i < lines_.size(); ++i)
            if (ParseScriptLine(lines_[i]).kind != ScriptLine::Skip) return true;
        return false;
    }

    void CheckSet(const std::string& argument, const ScriptLine& parsed) {
        // The text is split at the first "=" after expansion, so the value may itself hold "="
        // signs; both sides are trimmed.
        size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            Say("illegal command: " + parsed.trimmed);
            Warn("set without \"=\": the runner logs the line as an illegal command");
            return;
        }
        std::string name = Trim(std::string_view(argument).substr(0, equals));
        std::string value = Trim(std::string_view(argument).substr(equals + 1));
        // Names are compared without regard to ASCII case, but they are echoed as written.
        for (size_t i = 0; i < kSetVariableNames.size(); ++i) {
            if (!SameAsciiNoCase(name, kSetVariableNames[i])) continue;
            Say("set " + name + " = " + Quoted(value));
            WarnUnknownMacros(parsed.argument);
            // kSetVariableMacro maps each set variable to its macro slot: virtualcdcmd has none
            // (-1), while gamepath, gameexe and quorindelpath change slots 0, 1 and 5. The value
            // comes from the expanded argument, so "set gamepath = %GamePath%\sub" with GamePath
            // "C:\G" stores "C:\G\sub", and every later line uses that.
            if (kSetVariableMacro[i] >= 0) values_[static_cast<size_t>(kSetVariableMacro[i])] = value;
            return;
        }
        Say("set " + name + " = " + Quoted(value));
        WarnUnknownMacros(parsed.argument);
        Warn("unknown set variable " + Quoted(name) +
             ": the runner changes nothing (it knows virtualcdcmd, gamepath, gameexe and quorindelpath)");
    }

    // The raw lines up to the first that closes the block are registry data,
    // never commands; macros expand in them with doubled backslashes.
    void CheckRegistryBlock() {
        // next_ already points just past the writereg line; end stops at the first closing line or
        // at the end of the script.
        size_t end = next_;
        while (end < lines_.size() && !ClosesRegistryBlock(lines_[end])) ++end;
        if (end == next_)
            Say("writereg: empty registry block");
        else
            Say("writereg: registry block of lines " + std::to_string(next_ + 1) + " to " + std::to_string(end));
        if (end == lines_.size())
            Warn("the registry block has no closing line \"}\": every line after this one is registry data, none "
                 "is run as a command");
        const MacroValues values = Values();
        for (; next_ < end; ++next_) {
            number_ = next_ + 1;
            const std::string& line = lines_[next_];
            Say("registry data: " + ExpandMacrosDoubled(line, values, lead_));
            WarnUnknownMacros(line);
            // Catches a line such as " }" that trims to "}" but is not exactly "}", so the block
            // runs on past it.
            if (Trim(line) == "}")
                Warn("this line does not close the block: only a line of exactly \"}\", without blanks, does");
        }
        // With no closer, next_ has already reached the end and Run stops. Otherwise the closer is
        // reported and stepped over, so the loop resumes on the line after it.
        if (end < lines_.size()) {
            number_ = end + 1;
            Say("end of registry block");
            next_ = end + 1;
        }
    }

    // "%Name%" with a name that is none of the nine stays in the text as it
    // is, which is rarely what the author meant.
    void WarnUnknownMacros(std::string_view text) {
        size_t pos = 0;
        while ((pos = text.find('%', pos)) != std::string_view::npos) {
            // known ends up as the length of a macro that starts here, matched without regard to
            // case; a known macro is stepped over whole.
            size_t known = 0;
            for (std::string_view name : kMacroNames)
                if (SameAsciiNoCase(text.substr(pos, name.size()), name)) known = name.size();
            if (known) {
                pos += known;
                continue;
            }
            // An unknown name runs over ASCII letters, digits and underscores, so a lead byte ends
            // it. It is reported only when it is non-empty and a "%" closes it, so "50% off" and
            // "%%" produce no warning.
            size_t end = pos + 1;
            while (end < text.size() && (IsAsciiAlnum(text[end]) || text[end] == '_')) ++end;
            if (end < text.size() && text[end] == '%' && end > pos + 1)
                Warn(Quoted(text.substr(pos, end + 1 - pos)) +
                     " is not one of the nine macros: it stays in the text as it is");
            // The closing "%" may open the next name.
            pos = end < text.size() && text[end] == '%' ? end : pos + 1;
        }
    }

    void WarnDangerousPath(std::string_view word, std::string_view raw, const std::string& path) {
        for (size_t i = 0; i < kMacroNames.size(); ++i) {
            // Only a macro given as empty, or set to empty, can be empty here, because
            // placeholders never are. The raw text is checked because the expanded path no longer
            // shows which macro was used.
            if (values_[i].empty() && ContainsNoCase(raw, kMacroNames[i]))
                Warn(std::string(kMacroNames[i]) + " is empty here, so the path is " + Quoted(path));
        }
        // A device path other than the UNC or drive forms yields nothing and is warned about as a
        // root. Only the first check that holds is reported. The deldir length check adds one for
        // a missing trailing backslash, so "ab" gives 2+1 = 3, which is under 4.
        std::optional<std::string> plain = WithoutDevicePrefix(path);
        if (path.empty())
            Warn(std::string(word) + " with an argument that is empty after expansion");
        else if (!plain || IsVolumeRoot(*plain, lead_))
            Warn(std::string(word) + " of a drive or share root " + Quoted(path));
        else if (word == "deldir" && IsTooShortForTreeDelete(path, lead_))
            Warn("deldir of a name of one or two characters " + Quoted(path) + ": the runner deletes nothing");
        else if (word == "delfile" && plain->find_first_of("*?") != std::string::npos &&
                 !FolderPart(*plain, lead_).empty() && IsVolumeRoot(FolderPart(*plain, lead_), lead_))
            Warn("delfile of every matching file in the root of a drive " + Quoted(path));
    }

    static bool IsAsciiAlnum(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    static bool ContainsNoCase(std::string_view text, std::string_view name) {
        for (size_t i = 0; i + name.size() <= text.size(); ++i)
            if (SameAsciiNoCase(text.substr(i, name.size()), name)) return true;
        return false;
    }

    // These are references, so the lines and the settings that hold the lead bytes must outlive
    // the Checker, as they do for the temporaries built by the entry points below.
    const std::vector<std::string>& lines_;
    const LeadBytes& lead_;
    std::array<std::string, 9> values_;
    size_t next_ = 0;
    size_t number_ = 0;
    // Set by Run; Say and Warn may be used only once Run has begun.
    ScriptCheckReport* report_ = nullptr;
};

// Chooses singular or plural by count, giving for example "1 line, 3 warnings".
void Summarise(ScriptCheckReport& report, size_t lineCount) {
    report.lines.push_back(std::to_string(lineCount) + (lineCount == 1 ? " line, " : " lines, ") +
                           std::to_string(report.warnings) + (report.warnings == 1 ? " warning" : " warnings"));
}

// The size arrives as text so a caller can report a length it did not fully read as "more than
// 65536". The summary counts zero lines, since none are checked.
ScriptCheckReport SizeOutOfBounds(const std::string& size) {
    ScriptCheckReport report;
    report.lines.push_back("plain script of " + size + " bytes");
    report.lines.push_back("warning: the runner runs only plain scripts of " + std::to_string(kMinScriptSize) +
                           " to " + std::to_string(kMaxScriptSize) + " bytes: it does nothing, and says nothing");
    report.warnings = 1;
    Summarise(report, 0);
    return report;
}

// Setting readable to false makes ExitStatus return 2; no summary line is added.
ScriptCheckReport Unreadable(std::string why) {
    ScriptCheckReport report;
    report.readable = false;
    report.lines.push_back(std::move(why));
    return report;
}

}  // namespace

ScriptCheckReport CheckScriptLines(const std::vector<std::string>& lines, const ScriptCheckSettings& settings) {
    ScriptCheckReport report;
    Checker(lines, settings).Run(report);
    Summarise(report, lines.size());
    return report;
}

ScriptCheckReport CheckPlainScript(std::string_view bytes, const ScriptCheckSettings& settings) {
    // Both bounds are inclusive: 5 and 65536 bytes pass, while 4 and 65537 do not.
    if (bytes.size() < kMinScriptSize || bytes.size() > kMaxScriptSize)
        return SizeOutOfBounds(std::to_string(bytes.size()));
    const std::vector<std::string> lines = SplitLines(bytes);
    ScriptCheckReport report;
    report.lines.push_back("plain script of " + std::to_string(bytes.size()) + " bytes");
    if (bytes.find('\0') != std::string_view::npos) {
        report.lines.push_back("warning: the script ends at its first zero byte: the runner reads nothing after it");
        ++report.warnings;
    }
    Checker(lines, settings).Run(report);
    Summarise(report, lines.size());
    return report;
}

ScriptCheckReport CheckScriptFile(const std::string& path, const ScriptCheckSettings& settings,
                                  const std::string& key) {
    // C streams, not iostreams: the checker is linked into qmrun, which
    // should not carry the locale machinery for one file read.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return Unreadable("cannot open " + path);
    // One byte more than a plain script may hold tells one that is too long.
    std::string bytes(kMaxScriptSize + 1, '\0');
    // resize keeps only the bytes actually read, which is at most one byte beyond the limit.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    if (std::ferror(file.get())) return Unreadable("cannot read " + path);
    // The file is closed here, before the container opens the same path again by name.
    file.reset();

    // The kind mark is looked for in the bytes already read. A container is not held to the plain
    // size bounds, which are checked only further down.
    if (container::HasKindMark(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), key)) {
        std::vector<std::string> lines;
        try {
            TDataFile container(path, key);
            container.ReadLines("Main", "Scripts", lines);
        } catch (const std::exception&) {
            return Unreadable("cannot read the container " + path + ": the runner says it failed to load the script");
        }
        ScriptCheckReport report;
        report.lines.push_back("container script");
        if (lines.empty()) {
            report.lines.push_back("warning: the container holds no script (entry Scripts of section Main)");
            ++report.warnings;
        }
        Checker(lines, settings).Run(report);
        Summarise(report, lines.size());
        return report;
    }
    // A size above the limit here means at least one byte past it was read; CheckPlainScript still
    // applies the lower bound.
    if (bytes.size() > kMaxScriptSize) return SizeOutOfBounds("more than " + std::to_string(kMaxScriptSize));
    return CheckPlainScript(bytes, settings);
}

}  // namespace qm
