/*
 * Builds shader object files from GLSL programs. readObjectList parses a list into specs, and
 * writeObjects reads each program and passes it to composeObject, which lets composeLines gather
 * declarations and source separately before joining them. Includes are resolved by recursion into
 * the same Composition, so the header, the source and the #version state are shared by the program
 * and the files it includes. Failures come back as false with a reason, and the first one ends the
 * work.
 */
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <fstream>
#include <sstream>

namespace shaderobjects {

namespace {

const char* const kIncludeLine = "#include \"bindings.glsl\"";
const char* const kDeclaration = "// zv: ";

// The number is what the program sees as ZV_STAGE; -1 also serves the callers as the test for an
// unknown stage.
int stageNumber(const std::string& stage)
{
    return stage == "pixel" ? 0 : stage == "vertex" ? 1 : stage == "geometry" ? 2 : -1;
}

// The name before '=' must be a plain identifier: "FOG=1" and "FOG" pass, "2D=1" and "=1" do not.
// A newline is refused because the define is written as one line, and the rest would become a
// source line of its own.
bool validDefine(const std::string& define)
{
    const size_t equals = define.find('=');
    const std::string name = define.substr(0, equals);
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return define.find('\n') == std::string::npos;
}

} // namespace

// Binary mode keeps the bytes as they are in the file. On failure out is left alone and no reason
// is given, so callers word their own.
bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

namespace {

// Includes of includes are followed this deep; deeper ones are taken for a cycle.
constexpr int kIncludeDepth = 8;

// Whether the line is an include; its file name, and a reason in bad unless the name is a plain
// file name of the program's own folder.
bool includedName(const std::string& line, std::string& name, std::string& error)
{
    // Only an include at the very start of the line counts. True means that the line is an include
    // even when its name is refused, so the caller must look at error as well.
    const std::string keyword = "#include";
    if (line.rfind(keyword, 0) != 0)
        return false;
    const size_t open = line.find('"');
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    name = close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
    if (name.empty() || name[0] == '.' || name.find_first_of("/\\") != std::string::npos)
        error = "bad include " + line;
    return true;
}

// What composeLines gathers at all depths. spec and bindings are references and must outlive it,
// which holds inside composeObject.
struct Composition {
    const ObjectSpec& spec;
    const std::string& bindings;
    int stage;
    std::string header;
    std::string source;
    bool sawVersion = false;
};

bool composeLines(Composition& out, const std::string& text, int depth, std::string& error)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string name, bad;
        // There is no continue here: the declaration goes to the header and its line also stays in
        // the source, where GLSL takes it as a comment.
        if (line.rfind(kDeclaration, 0) == 0) {
            out.header += line.substr(std::string(kDeclaration).size()) + "\n";
        } else if (line == kIncludeLine) {
            // The binding text goes in as it is, without a pass through composeLines, so
            // declarations or includes inside it are not acted on. The line must match
            // kIncludeLine in full to get here.
            out.source += out.bindings;
            if (!out.bindings.empty() && out.bindings.back() != '\n')
                out.source += "\n";
            continue;
        } else if (includedName(line, name, bad)) {
            if (!bad.empty()) {
                error = out.spec.name + ": " + bad;
                return false;
            }
            // Includes are looked up in the main program's folder at every depth; for
            // "glsl/water_main.glsl" the name "noise.glsl" gives "glsl/noise.glsl".
            const size_t slash = out.spec.glslPath.find_last_of('/');
            const std::string path = (slash == std::string::npos ? "" : out.spec.glslPath.substr(0, slash + 1)) + name;
            std::string included;
            // The program itself is depth 0, so eight nested includes pass and a ninth fails. A
            // file that includes itself ends here instead of recursing without end.
            if (depth >= kIncludeDepth) {
                error = out.spec.name + ": includes nest deeper than " + std::to_string(kIncludeDepth) + " at " + name;
                return false;
            }
            if (!readFile(path, included)) {
                error = out.spec.name + ": cannot read the include " + path;
                return false;
            }
            if (!composeLines(out, included, depth + 1, error))
                return false;
            continue;
        }
        out.source += line + "\n";
        // GLSL wants #version ahead of other directives, so the defines follow it directly. The
        // flag lets this happen once per object, even if an included file has a #version too. A
        // pixel program with "FOG=1" gets "#define ZV_STAGE 0" and "#define FOG 1"; a bare "FOG"
        // is defined without a value.
        if (!out.sawVersion && line.rfind("#version", 0) == 0) {
            out.sawVersion = true;
            out.source += "#define ZV_STAGE " + std::to_string(out.stage) + "\n";
            for (const std::string& define : out.spec.defines) {
                if (!validDefine(define)) {
                    error = out.spec.name + ": bad define " + define;
                    return false;
                }
                const size_t equals = define.find('=');
                out.source += "#define " + define.substr(0, equals) +
                              (equals == std::string::npos ? "" : " " + define.substr(equals + 1)) + "\n";
            }
        }
    }
    return true;
}

} // namespace

bool composeObject(const ObjectSpec& spec, const std::string& glsl, const std::string& bindings, std::string& out,
                   std::string& error)
{
    const int stage = stageNumber(spec.stage);
    if (stage < 0) {
        error = spec.name + ": unknown stage " + spec.stage;
        return false;
    }
    Composition composition{spec, bindings, stage, "zorvan-shader 1\nname " + spec.name + "\nstage " + spec.stage + "\n", ""};
    if (!composeLines(composition, glsl, 0, error))
        return false;
    // Without that line the stage and the defines were never inserted, so the object is refused.
    if (!composition.sawVersion) {
        error = spec.name + ": the program has no #version line";
        return false;
    }
    // The line "glsl" divides the header from the source. out is assigned only here, so a failure
    // leaves it unchanged.
    out = composition.header + "glsl\n" + composition.source;
    return true;
}

// Appends to out, and entries read before a bad line stay there. Defines are not checked until
// composeObject uses them.
bool readObjectList(const std::string& path, ObjectList& out, std::string& error)
{
    std::string text;
    if (!readFile(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    const size_t slash = path.rfind('/');
    // Keeps the trailing slash: for "shaders/list.txt" the file "glsl/a.glsl" becomes
    // "shaders/glsl/a.glsl".
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Blank and comment lines count too, so the number in the message is the line in the file.
        ++number;
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        if (fields.empty())
            continue;
        // "link" as the first word is reserved, so no object can have that name.
        if (fields[0] == "link") {
            out.links.emplace_back(fields.begin() + 1, fields.end());
            continue;
        }
        if (fields.size() < 3 || stageNumber(fields[1]) < 0) {
            error = path + ":" + std::to_string(number) + ": expected <name> <stage> <glsl file> [defines...]";
            return false;
        }
        out.objects.push_back(ObjectSpec{fields[0], fields[1], folder + fields[2], {fields.begin() + 3, fields.end()}});
    }
    return true;
}

// The links are not used here. Objects written before a failure stay in the folder, which must
// already exist.
bool writeObjects(const std::string& folder, const std::string& bindings, const ObjectList& list, std::string& error)
{
    for (const ObjectSpec& spec : list.objects) {
        std::string glsl, object;
        if (!readFile(spec.glslPath, glsl)) {
            error = spec.name + ": cannot read " + spec.glslPath;
            return false;
        }
        // Composing comes before the file is opened, so a program that fails does not truncate an
        // object already there.
        if (!composeObject(spec, glsl, bindings, object, error))
            return false;
        std::ofstream out(folder + "/" + spec.name, std::ios::binary);
        out << object;
        if (!out) {
            error = "cannot write " + folder + "/" + spec.name;
            return false;
        }
    }
    return true;
}

} // namespace shaderobjects
