// kivo completion bash|zsh|fish: the completion script, written from the command definitions, so that a new
// command or option completes without anyone editing a script.
#include "cli/Commands.h"

#include "cli/Domain.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace kivo {

namespace {

// What a value is, from its value name in the definitions.
enum class Value { None, Domain, Words, Body, Command };

// One option of a command. Short names are pushed before long ones, so names.back() is the last
// long name when there is one, else the last short name. Every script generator uses it as the
// option's key, for example to spot --help and --version.
struct Option {
    std::vector<std::string> names; // "-X", "--method"
    std::string description;
    bool takesValue = false;
    bool repeatable = false;
    std::string valueName;
};

// A positional argument of a command; valueKind of its valueName picks how its word is completed.
struct Positional {
    std::string name;
    std::string description;
    std::string valueName;
};

// One command of the CLI11 tree, copied into plain data so that the three script writers can walk
// it without touching CLI11.
struct Node {
    std::string path; // "" for kivo itself, "domains use" for a nested command
    std::string name;
    std::string description;
    std::vector<Option> options; // its own; the common ones are kivo's
    std::vector<Positional> positionals;
    std::vector<Node> children;
    bool passesThrough = false; // everything after the command word is another program's (kivo exec)
};

// The match is exact and case-sensitive. Any other value name, the empty one included, gives None,
// and its value is not completed.
Value valueKind(const std::string& valueName)
{
    if (valueName == "DOMAIN")
        return Value::Domain;
    if (valueName == "METHOD" || valueName == "SERVICE" || valueName == "SHELL")
        return Value::Words;
    if (valueName == "BODY")
        return Value::Body;
    if (valueName == "COMMAND")
        return Value::Command;
    return Value::None;
}

// The value name as set in the definitions, without what a check adds (":{bash,zsh,fish}").
std::string valueNameOf(const CLI::Option& opt)
{
    // A check appends ":..." to the type name. substr up to the first colon removes it, and with
    // no colon find gives npos, which keeps the whole name. For example, "SHELL:{bash,zsh,fish}"
    // becomes "SHELL".
    const std::string full = opt.get_type_name();
    return full.substr(0, full.find(':'));
}

// The service labels are read while the script is written, so the script holds the labels of that
// moment.
std::vector<std::string> words(const std::string& valueName)
{
    if (valueName == "METHOD")
        return {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"};
    if (valueName == "SERVICE")
        return serviceLabels();
    if (valueName == "SHELL")
        return {"bash", "zsh", "fish"};
    return {};
}

// Walks the CLI11 app recursively. Positional arguments and options go into separate lists, and
// each subcommand becomes a child with a space-joined path.
Node describe(const CLI::App& app, const std::string& parentPath)
{
    Node node;
    node.name = app.get_name();
    // The top app has no parent and gets "". Its children receive the empty parentPath and get
    // just their name, for example "domains". Deeper ones get the parent's path, a space and their
    // name, for example "domains use".
    node.path = parentPath.empty() ? (app.get_parent() ? node.name : "") : parentPath + " " + node.name;
    node.description = app.get_description();
    for (const CLI::Option* opt : app.get_options()) {
        // An option that also has flag names is treated as an option, not as a positional.
        if (opt->get_positional() && !opt->nonpositional()) {
            // A positional whose value name is COMMAND makes everything from there on another
            // program's words.
            node.passesThrough = node.passesThrough || valueNameOf(*opt) == "COMMAND";
            node.positionals.push_back({opt->get_name(true), opt->get_description(), valueNameOf(*opt)});
            continue;
        }
        Option option;
        for (const auto& s : opt->get_snames())
            option.names.push_back("-" + s);
        for (const auto& l : opt->get_lnames())
            option.names.push_back("--" + l);
        option.description = opt->get_description();
        // Flags expect no typed value (type size 0), so only options with at least one item and a
        // real type take a value.
        option.takesValue = opt->get_items_expected_max() > 0 && opt->get_type_size() > 0;
        // More than one expected item lets the option be given again, which the zsh specs mark
        // with "*".
        option.repeatable = opt->get_items_expected_max() > 1;
        option.valueName = option.takesValue ? valueNameOf(*opt) : std::string();
        node.options.push_back(option);
    }
    // An empty filter returns every subcommand, in definition order.
    for (const CLI::App* sub : app.get_subcommands({}))
        node.children.push_back(describe(*sub, node.path));
    return node;
}

// Pre-order and depth-first: a node, then each child's whole subtree. zshScript walks this order
// backwards.
void visit(const Node& node, const std::function<void(const Node&)>& f)
{
    f(node);
    for (const auto& child : node.children)
        visit(child, f);
}

std::string joined(const std::vector<std::string>& list, const std::string& separator = " ")
{
    std::string text;
    for (const auto& item : list)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// Text inside single quotes of any of the three shells.
std::string shellQuoted(const std::string& text)
{
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen the quote). For
    // example, it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The options of kivo itself that every command takes (everything but --version).
std::vector<Option> commonOptions(const Node& root)
{
    // Matched by the last name, so an option whose long name is --version is left out.
    std::vector<Option> common;
    for (const auto& o : root.options) {
        if (o.names.back() != "--version")
            common.push_back(o);
    }
    return common;
}

// The option names offered at `node`: the common ones, then its own (its --help is a common one).
std::vector<std::string> offeredOptions(const Node& root, const Node& node)
{
    // Common options give only their last name. An option of the node adds all its names, long
    // first, unless its last name is already offered. A command's own --help is therefore not
    // listed twice, while the root still adds its --version.
    std::vector<std::string> names;
    for (const auto& o : commonOptions(root))
        names.push_back(o.names.back());
    const std::vector<Option>& own = node.path.empty() ? root.options : node.options;
    for (const auto& o : own) {
        if (std::find(names.begin(), names.end(), o.names.back()) == names.end())
            names.insert(names.end(), o.names.rbegin(), o.names.rend());
    }
    return names;
}

// Collects options from every node, so bash and fish treat a name as taking a value whatever
// command it follows.
std::vector<Option> valueOptions(const Node& root)
{
    std::vector<Option> found;
    visit(root, [&](const Node& n) {
        for (const auto& o : n.options) {
            if (o.takesValue)
                found.push_back(o);
        }
    });
    return found;
}

// Runs `kivo domains` with colour off and skips its header line. A line whose first field is "*"
// gives its second field, any other line its first field.
const char* const kDomainLister = "NO_COLOR=1 CLICOLOR_FORCE= kivo domains 2>/dev/null | "
                                  "awk 'NR > 1 { print ($1 == \"*\" ? $2 : $1) }'";

// Builds case arms from the tree, then a fixed body. _kivo scans the words before the cursor to
// find the command path, the count of arguments and where a passed-through program starts. It then
// tries, in this order: pass-through, the value of the previous option, option names, subcommands,
// positionals.
std::string bashScript(const Node& root)
{
    std::string valued;
    std::string valueCases;
    for (const auto& o : valueOptions(root)) {
        // Joins all names of all value-taking options into one bash case pattern such as
        // "-X|--method|...". The scanning loop uses it to skip the word that follows them.
        valued += (valued.empty() ? "" : "|") + joined(o.names, "|");
        std::string action;
        switch (valueKind(o.valueName)) {
        case Value::Domain: action = "_kivo_words \"$(_kivo_domains)\""; break;
        case Value::Words: action = "_kivo_words " + shellQuoted(joined(words(o.valueName))); break;
        case Value::Body: action = "_kivo_body"; break;
        case Value::None:
        // ":" does nothing, so a value with no known kind gets no candidates, and the return in
        // its case arm still stops the later steps.
        case Value::Command: action = ":"; break;
        }
        // For example: `        -X|--method) _kivo_words 'GET HEAD POST PUT PATCH DELETE'; return
        // 0 ;;`.
        valueCases += "        " + joined(o.names, "|") + ") " + action + "; return 0 ;;\n";
    }

    std::string childCases, optionCases, positionalCases, passing;
    visit(root, [&](const Node& n) {
        // The root's path is empty, so its label is a literal "" that matches an empty $path.
        const std::string label = n.path.empty() ? "\"\"" : shellQuoted(n.path);
        std::vector<std::string> names;
        for (const auto& c : n.children)
            names.push_back(c.name);
        if (!names.empty())
            childCases += "        " + label + ") echo " + shellQuoted(joined(names)) + " ;;\n";
        optionCases += "            " + label + ") options=" + shellQuoted(joined(offeredOptions(root, n))) + " ;;\n";
        // An alternation of the pass-through paths, usable as a case pattern such as 'exec'.
        if (n.passesThrough)
            passing += (passing.empty() ? "" : "|") + shellQuoted(n.path);
        // Arms are keyed by path and argument index. Kinds other than Domain, Words and Command
        // are skipped, so those positionals complete nothing.
        for (size_t i = 0; i < n.positionals.size(); ++i) {
            const auto& p = n.positionals[i];
            std::string action;
            if (valueKind(p.valueName) == Value::Domain)
                action = "_kivo_words \"$(_kivo_domains)\"";
            else if (valueKind(p.valueName) == Value::Words)
                action = "_kivo_words " + shellQuoted(joined(words(p.valueName)));
            else if (valueKind(p.valueName) == Value::Command)
                action = "mapfile -t COMPREPLY < <(compgen -c -- \"$cur\")";
            else
                continue;
            // For example, a DOMAIN first positional of "domains use" gives `'domains use':0)
            // _kivo_words "$(_kivo_domains)" ;;`.
            positionalCases += "        " + label + ":" + std::to_string(i) + ") " + action + " ;;\n";
        }
    });

    std::string s;
    s += "# bash completion for kivo, written by: kivo completion bash\n";
    s += "_kivo_domains()\n{\n    " + std::string(kDomainLister) + "\n}\n\n";
    s += "# The words of $1 that start with the current word, one per line (none split at spaces).\n";
    // $1 is split at whitespace on purpose. Each word that starts with $cur becomes one reply,
    // which is why no candidate may contain a space.
    s += "_kivo_words()\n{\n    local word\n    COMPREPLY=()\n"
         "    for word in $1; do\n        [[ \"$word\" == \"$cur\"* ]] && COMPREPLY+=(\"$word\")\n    done\n}\n\n";
    s += "# A body: @FILE completes the file name, quoted as the shell reads it back.\n";
    // Completes only after "@". It strips the "@", one leading quote and all backslashes from what
    // was typed. It lists matching files, adds "/" to folders and re-quotes each name with printf
    // %q. A single folder match keeps the cursor next to the "/" (nospace) so the path can go on.
    s += "_kivo_body()\n{\n    COMPREPLY=()\n    [[ \"$cur\" == @* ]] || return 0\n"
         "    local typed=${cur#@} file\n    typed=${typed#[\\\"\\']}\n    typed=${typed//\\\\/}\n"
         "    while IFS= read -r file; do\n        [ -d \"$file\" ] && file+=/\n"
         "        COMPREPLY+=(\"@$(printf '%q' \"$file\")\")\n    done < <(compgen -f -- \"$typed\")\n"
         "    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace\n    return 0\n}\n\n";
    s += "_kivo_children()\n{\n    case \"$1\" in\n" + childCases + "    esac\n}\n\n";
    s += "_kivo()\n{\n";
    // prev stays empty at the first word, because index -1 is not a word to read.
    s += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n";
    s += "    [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    s += "    # The command path (\"domains use\"), its arguments so far, and where another program's words start.\n";
    // path grows by subcommand words, args counts the other words, and start is the index where
    // another program's words begin.
    s += "    local path=\"\" args=0 start=\"\" i word\n";
    s += "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    s += "        word=${COMP_WORDS[i]}\n";
    s += "        case \"$word\" in\n";
    // ((i++)) together with continue skips the option and the value that follows it.
    if (!valued.empty())
        s += "            " + valued + ") ((i++)); continue ;;\n";
    // At a pass-through path, "--" starts the other program at the next word; anywhere else "--"
    // is skipped.
    s += "            --) case \"$path\" in " + (passing.empty() ? std::string("\"\"") : passing) +
         ") start=$((i + 1)); break ;; esac; continue ;;\n";
    s += "            -*) continue ;;\n";
    s += "        esac\n";
    // At a pass-through path, the first word that is not an option already belongs to the other
    // program.
    if (!passing.empty())
        s += "        case \"$path\" in " + passing + ") start=$i; break ;; esac\n";
    // A word counts as a subcommand only before any argument. Padding with spaces makes "use"
    // match the whole word only, never part of another name.
    s += "        if [ \"$args\" -eq 0 ] && [[ \" $(_kivo_children \"$path\") \" == *\" $word \"* ]]; then\n";
    s += "            path=${path:+$path }$word\n";
    s += "        else\n            ((args++))\n        fi\n";
    s += "    done\n\n";
    // In the other program's words: at the first one, command names; after that, bash-completion's
    // _command_offset when it is loaded, else bash's default completion.
    s += "    if [ -n \"$start\" ]; then\n";
    s += "        if [ \"$COMP_CWORD\" -eq \"$start\" ]; then\n";
    s += "            mapfile -t COMPREPLY < <(compgen -c -- \"$cur\")\n";
    s += "        elif declare -F _command_offset >/dev/null; then\n";
    s += "            _command_offset \"$start\"\n";
    s += "        else\n            COMPREPLY=()\n            compopt -o default\n        fi\n";
    s += "        return 0\n    fi\n\n";
    // Runs before option completion, so `-X -` offers methods, not options.
    s += "    case \"$prev\" in\n" + valueCases + "    esac\n\n";
    s += "    if [[ \"$cur\" == -* ]]; then\n        local options=\"\"\n        case \"$path\" in\n" + optionCases +
         "        esac\n        _kivo_words \"$options\"\n        return 0\n    fi\n\n";
    s += "    local children\n    children=$(_kivo_children \"$path\")\n";
    // Subcommands are offered only while no argument has been typed after the path.
    s += "    if [ \"$args\" -eq 0 ] && [ -n \"$children\" ]; then\n        _kivo_words \"$children\"\n"
         "        return 0\n    fi\n\n";
    s += "    COMPREPLY=()\n    case \"$path:$args\" in\n" + positionalCases + "    esac\n    return 0\n}\n";
    // Registers _kivo for the command name kivo.
    s += "complete -F _kivo kivo\n";
    return s;
}

// Text inside [...] of a zsh _arguments spec.
std::string zshDescription(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '[' || c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// The message of a zsh _arguments argument spec ("N:message:action"), where a colon would end it.
std::string zshMessage(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == ':' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Words become a zsh list action such as "(GET HEAD ...)". A single space makes _arguments show
// the message and complete nothing.
std::string zshAction(const std::string& valueName)
{
    switch (valueKind(valueName)) {
    case Value::Domain: return "_kivo_domains";
    case Value::Words: return "(" + joined(words(valueName)) + ")";
    case Value::Body: return "_kivo_body";
    case Value::None:
    case Value::Command: break;
    }
    return " ";
}

// One spec per name. --help and --version take "(- *)", which excludes every other option and
// argument. An option with several names excludes its other names. A repeatable option's "*"
// replaces the group so it can recur. A long name takes its value after "=" or in the next word; a
// short name takes it right after the name or in the next word ("+").
std::vector<std::string> zshOptionSpecs(const std::vector<Option>& options)
{
    std::vector<std::string> specs;
    for (const auto& o : options) {
        const bool exclusive = o.names.back() == "--help" || o.names.back() == "--version";
        std::string group = exclusive ? "(- *)" : o.names.size() > 1 ? "(" + joined(o.names) + ")" : "";
        if (o.repeatable)
            group = "*";
        for (const auto& name : o.names) {
            std::string spec = group + name;
            if (o.takesValue)
                spec += name.rfind("--", 0) == 0 ? "=" : "+";
            spec += "[" + zshDescription(o.description) + "]";
            if (o.takesValue) {
                std::string label = o.valueName;
                // The lower-cased value name is the message: METHOD shows as "method".
                std::transform(label.begin(), label.end(), label.begin(), ::tolower);
                spec += ":" + label + ":" + zshAction(o.valueName);
            }
            // Quoted so the generated script passes each spec as one word.
            specs.push_back(shellQuoted(spec));
        }
    }
    return specs;
}

// Spaces and hyphens become underscores. The root is "_kivo"; "domains use" gives
// "_kivo_cmd_domains_use" (substr(5) drops the "_kivo" before the path).
std::string zshFunctionName(const Node& n)
{
    std::string name = "_kivo";
    for (const char c : n.path)
        name += c == ' ' || c == '-' ? '_' : c;
    return n.path.empty() ? name : "_kivo_cmd_" + name.substr(5);
}

// One function per node; a node with children dispatches to its children's functions by the word
// in command position.
std::string zshScript(const Node& root)
{
    std::string s = "#compdef kivo\n# zsh completion for kivo, written by: kivo completion zsh\n\n";
    // (f) splits the lister's output at newlines, one domain per element.
    s += "_kivo_domains()\n{\n    local -a domains\n    domains=(${(f)\"$(" + std::string(kDomainLister) +
         ")\"})\n    compadd -a domains\n}\n\n";
    // compset -P '@' removes the "@" from the completed word, so _files completes the path after
    // it.
    s += "_kivo_body()\n{\n    if compset -P '@'; then\n        _files\n    else\n"
         "        _message 'body, @FILE or @- for standard input'\n    fi\n}\n\n";
    // Computed once and reused as the starting spec list of every non-root node.
    const std::vector<std::string> common = zshOptionSpecs(commonOptions(root));
    std::vector<const Node*> nodes;
    // Pointers into root's tree, valid while root lives, which is the whole call.
    visit(root, [&](const Node& n) { nodes.push_back(&n); });
    // Children first, so that each function is defined before the file ends (zsh reads it all at once anyway).
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        const Node& n = **it;
        const std::string name = zshFunctionName(n);
        s += name + "()\n{\n";
        // The first word completes as a command name; _normal completes the rest as that command's
        // own line.
        if (n.passesThrough) {
            s += "    _arguments '1:command:_command_names -e' '*::argument:_normal'\n}\n\n";
            continue;
        }
        // The root takes all its options, --version included; other nodes start from the common
        // ones.
        std::vector<std::string> specs = n.path.empty() ? zshOptionSpecs(root.options) : common;
        if (!n.path.empty()) {
            for (const auto& spec : zshOptionSpecs(n.options)) {
                // Drops specs already present, and the node's own -h and --help, which the common
                // specs already carry.
                if (std::find(specs.begin(), specs.end(), spec) == specs.end() &&
                    spec.find("--help") == std::string::npos && spec.find("-h[") == std::string::npos)
                    specs.push_back(spec);
            }
        }
        if (n.children.empty()) {
            // _arguments numbers positionals from 1, hence i + 1.
            for (size_t i = 0; i < n.positionals.size(); ++i) {
                const auto& p = n.positionals[i];
                specs.push_back(shellQuoted(std::to_string(i + 1) + ":" + zshMessage(p.description) + ":" +
                                            zshAction(p.valueName)));
            }
            // -s lets short options be stacked; -S ends option parsing at "--".
            s += "    _arguments -s -S \\\n        " + joined(specs, " \\\n        ") + "\n}\n\n";
            continue;
        }
        // With -C, _arguments sets $state: "command" for the first word, "argument" for everything
        // after it.
        s += "    local curcontext=$curcontext state line ret=1\n";
        s += "    _arguments -C -s -S \\\n        " + joined(specs, " \\\n        ") +
             " \\\n        '1: :->command' \\\n        '*:: :->argument' && ret=0\n";
        s += "    case $state in\n    command)\n        local -a commands\n        commands=(\n";
        for (const auto& c : n.children)
            s += "            " + shellQuoted(c.name + ":" + c.description) + "\n";
        s += "        )\n        _describe -t commands 'kivo command' commands && ret=0\n        ;;\n";
        // After '*::' the words are shifted so that $words[1] is the subcommand, whose function
        // then completes the rest.
        s += "    argument)\n        curcontext=${curcontext%:*:*}:kivo-$words[1]:\n        case $words[1] in\n";
        for (const auto& c : n.children)
            s += "        " + c.name + ") " + zshFunctionName(c) + " && ret=0 ;;\n";
        s += "        esac\n        ;;\n    esac\n    return ret\n}\n\n";
    }
    // $funcstack[1] is _kivo when zsh autoloads this file as that function, so it completes right
    // away; when the file is sourced it only registers _kivo.
    s += "if [ \"$funcstack[1]\" = \"_kivo\" ]; then\n    _kivo \"$@\"\nelse\n    compdef _kivo kivo\nfi\n";
    return s;
}

std::string fishScript(const Node& root)
{
    std::string valued;
    // Space-separated names used as one fish switch case list.
    for (const auto& o : valueOptions(root))
        valued += (valued.empty() ? "" : " ") + joined(o.names);
    std::string childCases, passing;
    visit(root, [&](const Node& n) {
        std::vector<std::string> names;
        for (const auto& c : n.children)
            names.push_back(c.name);
        // Fish turns the unquoted \n into a newline, so echo prints one child name per line.
        if (!names.empty())
            childCases += "        case " + shellQuoted(n.path) + "\n            echo " + joined(names, "\\n") + "\n";
        // Appended after `contains -- $path`, so each pass-through path is one of the values
        // tested.
        if (n.passesThrough)
            passing += " " + shellQuoted(n.path);
    });

    std::string s = "# fish completion for kivo, written by: kivo completion fish\n\n";
    s += "function __kivo_domains\n    " + std::string(kDomainLister) + "\nend\n\n";
    s += "function __kivo_children\n    switch $argv[1]\n" + childCases + "    end\nend\n\n";
    s += "# Prints the command path, the number of its arguments, and where another program's words start (or -).\n";
    // Same scan as the bash loop. i is the index of the current token, the first token being kivo.
    // The output has three lines: path, argument count, and the start index of another program's
    // words, or "-".
    s += "function __kivo_state\n    set -l tokens (commandline -opc)\n    set -l path ''\n    set -l args 0\n"
         "    set -l skip 0\n    set -l i 1\n    for word in $tokens[2..-1]\n        set i (math $i + 1)\n"
         "        if test $skip = 1\n            set skip 0\n            continue\n        end\n"
         "        switch $word\n            case " +
         valued +
         "\n                set skip 1\n                continue\n"
         "            case --\n                if contains -- $path" +
         passing +
         "\n"
         "                    echo $path\\n$args\\n(math $i + 1)\n                    return\n                end\n"
         "                continue\n            case '-*'\n                continue\n        end\n"
         "        if contains -- $path" +
         passing +
         "\n            echo $path\\n$args\\n$i\n            return\n        end\n"
         "        if test $args = 0; and contains -- $word (__kivo_children $path)\n"
         "            set path (string trim -- \"$path $word\")\n        else\n            set args (math $args + 1)\n"
         "        end\n    end\n    echo $path\\n$args\\n-\nend\n\n";
    s += "# True at command path $argv[1] with $argv[2] arguments so far (any number when not given).\n";
    // Fails inside passed-through words. Without a count it accepts any number of arguments at
    // that path.
    s += "function __kivo_at\n    set -l state (__kivo_state)\n    test \"$state[3]\" = - ; or return 1\n"
         "    test \"$state[1]\" = \"$argv[1]\"; or return 1\n    test (count $argv) -lt 2; or test $state[2] = "
         "$argv[2]\nend\n\n";
    s += "function __kivo_passing\n    set -l state (__kivo_state)\n    test \"$state[3]\" != -\nend\n\n";
    // Re-completes the other program's words, from its start index through the word being typed,
    // as a command line of their own.
    s += "# Completes another program's words after kivo exec.\nfunction __kivo_passed\n"
         "    set -l state (__kivo_state)\n    set -l tokens (commandline -opc) (commandline -ct)\n"
         "    complete -C (string join ' ' -- (string escape -- $tokens[$state[3]..-1]))\nend\n\n";
    // Prints nothing unless the current token starts with "@"; otherwise it offers the typed
    // path's completions with the "@" put back.
    s += "function __kivo_body\n    set -l typed (commandline -ct)\n    string match -q -- '@*' $typed; or return\n"
         "    for file in (__fish_complete_path (string sub -s 2 -- $typed))\n        echo @$file\n    end\nend\n\n";
    // -e clears earlier kivo rules, so loading twice adds no duplicates; -f turns off file
    // completion unless a rule allows it.
    s += "complete -c kivo -e\ncomplete -c kivo -f\n";
    s += "complete -c kivo -n __kivo_passing -x -a '(__kivo_passed)'\n";

    // Long names become -l and short names -s. -x means the option needs a value and that value
    // does not complete as a file.
    auto optionLine = [&](const std::string& condition, const Option& o) {
        std::string line = "complete -c kivo -n " + shellQuoted(condition);
        for (const auto& name : o.names)
            line += name.rfind("--", 0) == 0 ? " -l " + name.substr(2) : " -s " + name.substr(1);
        if (o.takesValue) {
            switch (valueKind(o.valueName)) {
            case Value::Domain: line += " -x -a '(__kivo_domains)'"; break;
            case Value::Words: line += " -x -a " + shellQuoted(joined(words(o.valueName))); break;
            case Value::Body: line += " -x -a '(__kivo_body)'"; break;
            case Value::None:
            case Value::Command: line += " -x"; break;
            }
        }
        return line + " -d " + shellQuoted(o.description) + "\n";
    };
    for (const auto& o : root.options)
        s += optionLine(o.names.back() == "--version" ? "__kivo_at ''" : "not __kivo_passing", o);
    visit(root, [&](const Node& n) {
        for (const auto& c : n.children)
            s += "complete -c kivo -n " + shellQuoted("__kivo_at " + shellQuoted(n.path) + " 0") + " -a " +
                 shellQuoted(c.name) + " -d " + shellQuoted(c.description) + "\n";
        // The root's options were written above with their own conditions.
        if (n.path.empty())
            return;
        for (const auto& o : n.options) {
            // --help is covered by the root's line, which applies everywhere.
            if (o.names.back() != "--help")
                s += optionLine("__kivo_at " + shellQuoted(n.path), o);
        }
        for (size_t i = 0; i < n.positionals.size(); ++i) {
            const auto& p = n.positionals[i];
            const Value kind = valueKind(p.valueName);
            std::string values;
            if (kind == Value::Domain)
                values = "(__kivo_domains)";
            else if (kind == Value::Words)
                values = joined(words(p.valueName));
            else if (kind == Value::Command)
                values = "(__fish_complete_command)";
            else
                continue;
            // i is the count of arguments already typed, so positional i is completed when exactly
            // i precede it.
            s += "complete -c kivo -n " + shellQuoted("__kivo_at " + shellQuoted(n.path) + " " + std::to_string(i)) +
                 " -x -a " + shellQuoted(values) + " -d " + shellQuoted(p.description) + "\n";
        }
    });
    return s;
}

} // namespace

int runCompletion(const CLI::App& app, const std::string& shell)
{
    const Node root = describe(app, "");
    // Any shell other than bash and zsh gets the fish script.
    const std::string script = shell == "bash" ? bashScript(root) : shell == "zsh" ? zshScript(root) : fishScript(root);
    std::fwrite(script.data(), 1, script.size(), stdout);
    // A flush failure, such as a closed output, gives the failure exit code.
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

} // namespace kivo
