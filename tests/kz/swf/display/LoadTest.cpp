/*
 * Checks how clips load images and movies by name and how a movie imports symbols from another
 * one. A temporary folder takes the place of the game's files: data_folder installs host services
 * and a render handler that serve from it and log what was asked for. Scripts then call loadMovie,
 * loadClip or attachMovie, and the tests compare the bitmap shown, the requests, the warnings and
 * the traces. These services are global, so a data_folder is declared before the movie that uses
 * it and outlives it.
 */
#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/kz/swf/display/FakeRenderHandler.h"

#include "kz/swf/display/bitmap_character.h"
#include "kz/swf/display/file_loader.h"
#include "kz/swf/host_services.h"
#include "kz/swf/swf/swf_reader.h"
#include "kz/swf/swf/swf_writer.h"

#include "tests/kz/swf/SwfTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace gameswf {
namespace {

namespace fs = std::filesystem;

struct fake_texture {
    std::string name;
    // Starts at 1 for the reference that get_texture hands to its caller.
    int refs = 1;
};

// The host's side over a test data folder: files by name ('\' read as '/'), a texture for every
// file that exists, and a log of texture requests.
struct data_folder {
    data_folder()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/swf-load-XXXXXX";
        folder = mkdtemp(pattern);
        // The callbacks below capture nothing and find the folder through this pointer, so only
        // one data_folder can be in use at a time.
        current = this;
        // Saved before the replacement goes in, so that the destructor can put it back.
        previous_host = get_host_services();
        host_services host;
        host.open_file = [](const char* name, std::vector<uint8_t>& contents) {
            std::ifstream in(current->path(name), std::ios::binary);
            if (!in)
                return false;
            contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Counts successful opens only; tests use it to tell a cached movie from one read
            // again.
            ++current->opened;
            return true;
        };
        host.file_exists = [](const char* name) { return fs::is_regular_file(current->path(name)); };
        host.get_texture = [](const char* name, uint32_t flags, bool wait) -> void* {
            // Logged before the file is looked for, so failed requests show up too. An entry reads
            // "images/logo.png.tex wait 16384", or without "wait" when the caller doesn't wait.
            current->requests.push_back(std::string(name) + (wait ? " wait " : " ") + std::to_string(flags));
            if (!fs::is_regular_file(current->path(name)))
                return nullptr;
            // Held through unique_ptr, so the address given out stays the same when the vector
            // grows.
            current->textures.push_back(std::make_unique<fake_texture>(fake_texture{name}));
            return current->textures.back().get();
        };
        host.add_texture_ref = [](void* texture) { ++static_cast<fake_texture*>(texture)->refs; };
        // Only counts down and never frees: the texture lives as long as the folder, and a test
        // can still read its count at the end.
        host.release_texture = [](void* texture) { --static_cast<fake_texture*>(texture)->refs; };
        set_host_services(host);
        handler.texture_name = [](void* texture) { return static_cast<fake_texture*>(texture)->name; };
        set_render_handler(&handler);
    }
    ~data_folder()
    {
        // Both globals are reset before the members they refer to go away; the handler is one of
        // those members.
        set_render_handler(nullptr);
        set_host_services(previous_host);
        fs::remove_all(folder);
        current = nullptr;
    }
    fs::path path(const std::string& name) const
    {
        std::string slashed = name;
        // "images\error.png.tex" becomes "images/error.png.tex" under the folder. Letter case is
        // left as it is.
        for (char& c : slashed)
            c = c == '\\' ? '/' : c;
        return folder / slashed;
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        fs::create_directories(path(name).parent_path());
        // The stream is a temporary, so the file is closed and complete when this statement ends.
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // For tests that only need the file to exist. The three bytes are no valid movie either, which
    // the bad.swf case makes use of.
    void touch(const std::string& name) const { write(name, {1, 2, 3}); }

    static inline data_folder* current = nullptr;
    fs::path folder;
    host_services previous_host;
    test::fake_render_handler handler;
    std::vector<std::string> requests;
    std::vector<std::unique_ptr<fake_texture>> textures;
    int opened = 0;
};

// What clip t shows: the origin and size of its bitmap, else "nothing".
std::string shown(test::movie_instance_fixture& f)
{
    sprite_instance* target = f.clip("t");
    if (target == nullptr)
        return "no clip";
    if (target->child_count() == 0)
        return "nothing";
    // Tells a loaded image from another kind of child, such as one that a loaded movie's script
    // created.
    auto* bitmap = dynamic_cast<bitmap_character*>(target->child_at(0));
    if (bitmap == nullptr)
        return "not a bitmap";
    // The cast holds because data_folder's handler is the one that makes the bitmaps here, and it
    // makes nothing but fake_bitmap.
    auto* image = static_cast<test::fake_bitmap*>(bitmap->get_bitmap());
    return image->origin() + " " + std::to_string(image->get_width()) + "x" + std::to_string(image->get_height());
}

std::string warnings(const test::log_capture& log)
{
    std::string text;
    for (const std::string& line : log.lines())
        text += (text.empty() ? "" : "|") + line;
    // The captured lines are static and shared by all captures, so they are cleared after reading;
    // tests also clear them before they start.
    test::log_capture::lines().clear();
    return text;
}

struct image_case {
    const char* name;
    std::vector<const char*> files;
    const char* shown;
    // Expected texture requests in order, in the log format of data_folder and joined with "|".
    const char* requests;
    const char* warnings;
};

TEST(MovieLoading, EngineImagesByName)
{
    // The name is tried in lower case with ".tex" added, then as written, then as the fixed error
    // image. Only the ".tex" request waits. A missing ".tex" or plain file leaves a warning but no
    // request, so those are ruled out before a texture is asked for; the fallback is requested
    // even when it doesn't exist.
    const image_case cases[] = {
        {".tex found", {"images/logo.png.tex", "Images/Logo.PNG"}, "texture images/logo.png.tex 32x16", "images/logo.png.tex wait 16384", ""},
        {"only the plain file", {"Images/Logo.PNG"}, "texture Images/Logo.PNG 32x16", "Images/Logo.PNG 16384",
         "Can't find .Tex file for Images/Logo.PNG"},
        {"neither: the fallback", {"images/error.png.tex"}, "texture images\\error.png.tex 32x16", "images\\error.png.tex 16384",
         "Can't find .Tex file for Images/Logo.PNG|WARNING! Can't find ANY file for Images/Logo.PNG"},
        {"no fallback either", {}, "nothing", "images\\error.png.tex 16384",
         "Can't find .Tex file for Images/Logo.PNG|WARNING! Can't find ANY file for Images/Logo.PNG"},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so files and requests of one case can't reach the next.
        data_folder data;
        for (const char* file : c.files)
            data.touch(file);
        test::movie_instance_fixture f(test::make_movie({}));
        test::log_capture log;
        test::log_capture::lines().clear();
        f.run("createEmptyMovieClip('t', 1); t.loadMovie('Images/Logo.PNG');");
        EXPECT_EQ(shown(f), c.shown);
        std::string requests;
        for (const std::string& r : data.requests)
            requests += (requests.empty() ? "" : "|") + r;
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(warnings(log), c.warnings);
        // The bitmap took the texture's one reference over (this handler's bitmaps keep it).
        for (const auto& texture : data.textures)
            EXPECT_EQ(texture->refs, 1) << texture->name;
    }
}

// The two names differ only in letter case and still share one library entry, so the second load
// makes no request.
TEST(MovieLoading, CacheModeSixtyFiveKeepsTheImageInTheLibrary)
{
    data_folder data;
    data.touch("pics/a.png.tex");
    test::movie_instance_fixture f(test::make_movie({}));
    f.run("createEmptyMovieClip('t', 1); t.loadMovie('pics/A.png', 65); createEmptyMovieClip('u', 2); u.loadMovie('PICS/a.PNG', 65);");
    EXPECT_EQ(data.requests.size(), 1u);
    EXPECT_EQ(shown(f), "texture pics/a.png.tex 32x16");
    auto* first = static_cast<bitmap_character*>(f.clip("t")->child_at(0));
    auto* second = static_cast<bitmap_character*>(f.clip("u")->child_at(0));
    // The handler makes a new object per call, so equal pointers prove that the bitmap itself is
    // shared.
    EXPECT_EQ(first->get_bitmap(), second->get_bitmap());
    // Another mode only reads the library: a new name is not kept.
    data.touch("pics/b.png.tex");
    // The load of a is served from the library and adds nothing. b is requested twice because the
    // plain mode didn't keep it: 1 + 0 + 2 = 3.
    f.run("t.loadMovie('pics/a.png'); createEmptyMovieClip('v', 3); v.loadMovie('pics/b.png'); v.loadMovie('pics/b.png');");
    EXPECT_EQ(data.requests.size(), 3u);
}

TEST(MovieLoading, AnEmptyUrlRemovesTheTarget)
{
    data_folder data;
    test::movie_instance_fixture f(test::make_movie({}));
    // The removal happens inside the call: onUnload has run and _root.t is undefined by the time
    // of the next statement. unloadMovie() below removes the clip in the same way.
    f.run("createEmptyMovieClip('t', 1); t.onUnload = function() { trace('unloaded'); }; t.loadMovie(''); trace(_root.t);");
    EXPECT_EQ(f.joined(), "unloaded|undefined");
    f.run("createEmptyMovieClip('t', 1); t.unloadMovie(); trace(_root.t);");
    EXPECT_EQ(f.joined(), "undefined");
}

TEST(MovieLoading, AMovieReplacesTheTarget)
{
    data_folder data;
    const auto sub = test::make_movie({{"trace('sub frame 1 ' + this._name); createEmptyMovieClip('inner', 1);"}, {"trace('sub frame 2');"}});
    data.write("menus/Sub.swf", swf_writer::write(*sub, true));
    data.touch("menus/bad.swf");
    test::movie_instance_fixture f(test::make_movie({}));
    // The loaded movie takes over the target's name, position and depth. Its first frame runs
    // before loadMovie returns, so its trace comes first and the clip it creates is already there.
    // The script reads _root.t afresh, as the clip there has been replaced.
    f.run("createEmptyMovieClip('t', 4); t._x = 12; t.loadMovie('menus/Sub.swf'); trace(_root.t._x + ' ' + _root.t.getDepth() + ' ' + "
          "_root.t._totalframes + ' ' + typeof _root.t.inner);");
    EXPECT_EQ(f.joined(), "sub frame 1 t|12 4 2 movieclip");
    f.frames(1);
    EXPECT_EQ(f.joined(), "sub frame 2");
    // Cache mode 65 reads the file once.
    const int before = data.opened;
    f.run("createEmptyMovieClip('a', 5); a.loadMovie('menus/Sub.swf', 65); createEmptyMovieClip('b', 6); b.loadMovie('menus/Sub.swf', 65);");
    EXPECT_EQ(data.opened, before + 1);
    // A file the reader refuses loads nothing.
    f.joined();
    // The frame count 1 is that of the empty clip, which stays in place when the load fails.
    f.run("createEmptyMovieClip('c', 7); c.loadMovie('menus/bad.swf'); trace(_root.c._totalframes);");
    EXPECT_EQ(f.joined(), "1");
}

// A small RGB picture written as a binary PPM, made into a JPEG by cjpeg.
bool make_jpeg(const data_folder& data, const std::string& name, int width, int height)
{
    std::vector<uint8_t> ppm;
    // Header of a binary PPM: width, height and the largest value of a colour byte. The pixels
    // follow with three bytes each.
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ppm.assign(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // For the 8 x 4 picture used here the values reach 7 * 30 = 210 and 3 * 60 = 180, so
            // they fit in a byte without wrapping.
            ppm.push_back(static_cast<uint8_t>(x * 30));
            ppm.push_back(static_cast<uint8_t>(y * 60));
            ppm.push_back(200);
        }
    data.write("source.ppm", ppm);
    // The output folder must exist before cjpeg is asked to write into it.
    fs::create_directories(data.path(name).parent_path());
    const std::string command = "cjpeg -quality 90 -outfile '" + data.path(name).string() + "' '" + data.path("source.ppm").string() + "'";
    // A zero status means that cjpeg was found and succeeded; anything else makes the calling test
    // stop.
    return std::system(command.c_str()) == 0;
}

TEST(MovieLoading, JpegFilesAreDecodedIntoRgbBitmaps)
{
    data_folder data;
    ASSERT_TRUE(make_jpeg(data, "photos/pic.jpg", 8, 4)) << "cjpeg (libjpeg-turbo-progs) is needed";
    // Far too short to hold a picture, so decoding must fail and leave the clip empty.
    data.write("photos/bad.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 3});
    test::movie_instance_fixture f(test::make_movie({}));
    f.run("createEmptyMovieClip('t', 1); t.loadMovie('photos/pic.jpg');");
    // The origin "rgb" and the picture's own size show that the file was decoded; a texture would
    // report 32x16.
    EXPECT_EQ(shown(f), "rgb 8x4");
    EXPECT_EQ(data.requests.size(), 1u); // the ".tex" texture was asked for first
    // Creating t again at depth 1 replaces the clip that shows the good picture, so "nothing"
    // can't be confused with an image left over.
    f.run("createEmptyMovieClip('t', 1); t.loadMovie('photos/bad.jpg');");
    EXPECT_EQ(shown(f), "nothing");
    // A ".tex" texture of the name wins over the file.
    data.touch("photos/pic.jpg.tex");
    f.run("t.loadMovie('photos/pic.jpg');");
    EXPECT_EQ(shown(f), "texture photos/pic.jpg.tex 32x16");
}

TEST(MovieLoading, UrlsOutsideTheGameFilesAreRefused)
{
    data_folder data;
    data.touch("inside.png");
    // Covers schemes in either letter case, absolute paths, a server path, a drive letter and ".."
    // steps. The last entry would stay inside the folder once resolved and is refused all the
    // same. "\\\\\\\\server" here is four backslashes in the script and two in the url.
    const char* refused[] = {"http://example.invalid/a.png", "HTTPS://example.invalid/a.swf", "/etc/passwd", "\\\\\\\\server\\\\a.png",
        "C:\\\\a.png", "../up.png", "a/../../b.png", "a\\\\..\\\\b.png"};
    // (Backslashes are doubled once for C++ and once for the script's text.)
    for (const char* url : refused) {
        test::movie_instance_fixture f(test::make_movie({}));
        test::log_capture log;
        test::log_capture::lines().clear();
        f.run(std::string("createEmptyMovieClip('t', 1); t.loadMovie('") + url + "');");
        EXPECT_EQ(shown(f), "nothing") << url;
        // One warning per refused url, no more and no fewer.
        EXPECT_EQ(log.lines().size(), 1u) << url;
    }
    // The refusal comes before the host is asked for a texture or a file.
    EXPECT_TRUE(data.requests.empty());
    EXPECT_EQ(data.opened, 0);
}

TEST(MovieLoading, MovieClipLoaderTellsItsListeners)
{
    data_folder data;
    data.touch("a.png.tex");
    test::movie_instance_fixture f(test::make_movie({}));
    // The target is given once as a clip and once as a path. Both listeners' calls arrive while
    // the script is still running, as no frame is advanced in between.
    f.run("createEmptyMovieClip('t', 1); var l = new MovieClipLoader(); var o = {}; "
          "o.onLoadInit = function(c) { trace('init ' + c._name); }; o.onLoadError = function(c, e) { trace('error ' + c._name + ' ' + e); }; "
          "l.addListener(o); l.loadClip('a.png', t); l.loadClip('missing.swf', '_root.t');");
    EXPECT_EQ(f.joined(), "init t|error t URLNotFound");
}

} // namespace
} // namespace gameswf

namespace gameswf {
namespace {

// A library movie exporting three one-frame symbols that trace their names.
std::vector<uint8_t> library_movie(const char* prefix)
{
    // The ids 1 to 3 follow the order of the names, and the import test counts on that. A symbol
    // traces when an instance of it plays its frame, not when the library is read.
    std::vector<test::symbol_source> symbols;
    const std::string p = prefix;
    symbols.push_back({1, "Alpha", {{("trace('" + p + " alpha');").c_str()}}});
    symbols.push_back({2, "Beta", {{("trace('" + p + " beta');").c_str()}}});
    symbols.push_back({3, "Gamma", {{("trace('" + p + " gamma');").c_str()}}});
    return swf_writer::write(*test::make_movie({}, symbols), false);
}

std::shared_ptr<movie_definition> importing_movie(std::vector<swf_import> imports)
{
    // The imports are set on the definition before a root is made from it, since the movie is
    // handed over as const.
    auto definition = test::make_movie({});
    definition->imports = std::move(imports);
    return definition;
}

TEST(MovieImport, SymbolsOfAnotherMovieArriveUnderTheirIds)
{
    data_folder data;
    data.write("lib.swf", library_movie("lib"));
    // Ids 10, 11 and 12 are the importing movie's own numbers for the library's sprites 1, 2 and
    // 3, hence id - 9 below. The library exports no "Missing", so 13 stays unknown without
    // spoiling the others.
    test::movie_instance_fixture f(importing_movie({{"lib.swf", {{10, "Alpha"}, {11, "Beta"}, {12, "Gamma"}, {13, "Missing"}}}}));
    for (int id : {10, 11, 12}) {
        root::symbol symbol;
        ASSERT_TRUE(f.movie->find_imported(id, symbol)) << id;
        EXPECT_EQ(symbol.sprite->id, id - 9);
    }
    root::symbol symbol;
    EXPECT_FALSE(f.movie->find_imported(13, symbol));
    // Attaching by name ignores letter case: "gamma" finds "Gamma".
    f.run("attachMovie('Beta', 'b', 1); attachMovie('gamma', 'g', 2);");
    EXPECT_EQ(f.joined(), "lib beta|lib gamma");
}

TEST(MovieImport, TheExternalTableIsResolvedOnFirstUse)
{
    data_folder data;
    data.write("ExternalSwfAssets.swf", library_movie("external"));
    test::movie_instance_fixture f(importing_movie({{"ExternalSwfAssets.swf", {{20, "Alpha"}, {21, "Gamma"}}}}));
    // Creating the movie must not open this file yet; the first attachMovie does, and the two
    // after it use what was read then.
    EXPECT_EQ(data.opened, 0);
    f.run("attachMovie('Gamma', 'g', 1); attachMovie('Alpha', 'a', 2); attachMovie('Gamma', 'h', 3);");
    EXPECT_EQ(f.joined(), "external gamma|external alpha|external gamma");
    EXPECT_EQ(data.opened, 1);
    root::symbol symbol;
    EXPECT_TRUE(f.movie->find_imported(20, symbol));
}

TEST(MovieImport, AMissingSourceImportsNothing)
{
    data_folder data;
    test::log_capture log;
    // The first source doesn't exist and the second leads out of the folder. Neither keeps the
    // movie from being created and running scripts.
    test::movie_instance_fixture f(importing_movie({{"nowhere.swf", {{10, "Alpha"}}}, {"../outside.swf", {{11, "Beta"}}}}));
    root::symbol symbol;
    EXPECT_FALSE(f.movie->find_imported(10, symbol));
    EXPECT_FALSE(f.movie->find_imported(11, symbol));
    f.run("trace(attachMovie('Alpha', 'a', 1));");
    EXPECT_EQ(f.joined(), "undefined");
}

TEST(MovieImport, ADuplicateExternalIdIsRefusedAndTheRestRead)
{
    movie_definition written = *test::make_movie({});
    // Id 21 appears in both import blocks. The reader must drop its second use and still keep 22
    // from the same block.
    written.imports = {{"ExternalSwfAssets.swf", {{20, "Alpha"}, {21, "Beta"}}}, {"ExternalSwfAssets.swf", {{21, "Gamma"}, {22, "Delta"}}}};
    written.exports = {{5, "Five"}};
    const std::vector<uint8_t> file = swf_writer::write(written, false);
    test::log_capture log;
    test::log_capture::lines().clear();
    const auto read = swf_reader::read(file.data(), file.size(), "dup.swf");
    // A fatal check, because the lines below use the result; the size checks are fatal for the
    // same reason, as elements are indexed after them.
    ASSERT_TRUE(read);
    ASSERT_EQ(read->imports.size(), 2u);
    ASSERT_EQ(read->imports[1].assets.size(), 1u);
    EXPECT_EQ(read->imports[1].assets[0].id, 22);
    // The export was written along with the imports and must survive, so the refusal doesn't end
    // the reading of the file.
    EXPECT_EQ(read->exports.size(), 1u);
    ASSERT_EQ(log.lines().size(), 1u);
    // The single warning has to name the refused id.
    EXPECT_NE(log.lines()[0].find("id 21"), std::string::npos);
}

} // namespace
} // namespace gameswf
