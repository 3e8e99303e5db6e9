/*
 * Checks script access to files through File, FileInputStream and FileOutputStream under two
 * profiles. With the default settings, scripts read below the scripts folder, and a refused open
 * gives a File that reads nothing and writes 0 bytes. With sqvm::Profile::Trusted, scripts also
 * write, below the scratch root itself. Both tests run their case tables first and then look at
 * the disk, so that a result reported to the script is checked against what was really written.
 */
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kz::SquirrelVirtualMachine;
using scripttest::evaluate;
using scripttest::ScriptFiles;

// Binary mode keeps the bytes unchanged for an exact comparison. A file that cannot be opened
// gives an empty string, so the comparison fails instead of throwing.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ScriptFileApi, SandboxReadsUnderTheScriptFolderOnly)
{
    ScriptFiles files;
    // The length 13 is needed because the text contains zeros. The literal is split before "ab"
    // because a and b are hex digits and would otherwise join the \x00 escape.
    files.write("data.bin", std::string("\xFF\xFF\xFF\xFF\x01\x02\x00\x00" "ab" "\0" "cd", 13));
    // Written beside the scripts folder, so "../outside.bin" names a file that does exist and the
    // empty result comes from the refusal.
    files.m_scratch.write("outside.bin", "secret");
    // Numbers are little-endian: the bytes 01 02 00 00 give 1 + 2 * 256 = 513. Script integers are
    // signed, so readUInt32 on four FF bytes gives -1, while readUInt16 gives 65535. Seeking to -6
    // from the end of 13 bytes lands on offset 7, where readArray(10) gets the 6 bytes left and
    // a[1] is 'a', 97. A short number read still uses up the bytes: after the one at offset 12,
    // readArray finds none.
    const std::vector<scripttest::ScriptCase> cases = {
        {"return getFileManager();", "null"},
        {"local s = FileInputStream(File(\"data.bin\", FILE_MODE_READ)); return s.readUInt32() + \" \" + s.readInt32() + \" \" + s.readUInt8();",
         "-1 513 97"},
        {"local s = FileInputStream(File(\"data.bin\", FILE_MODE_READ)); return s.readUInt16() + \" \" + s.readInt16() + \" \" + s.readInt8();",
         "65535 -1 1"},
        {"local f = File(String(\"data.bin\"), FILE_MODE_READ); local n = f.getSize(); f.seek(8, SEEK_DIRECTION_BEGIN);"
         "local s = f.readString(10); f.seek(-6, SEEK_DIRECTION_END); local a = f.readArray(10);"
         "return n + \" \" + s.getData() + \" \" + a.getSize() + \" \" + a[1] + \" \" + f.readInteger() + \" \" + f.readFloat();",
         "13 ab 6 97 0 0"},
        // A short read gives the bytes there are, and 0 for a number.
        {"local f = File(\"data.bin\", FILE_MODE_READ); f.seek(12, SEEK_DIRECTION_BEGIN); return f.readInteger() + \" \" + f.readArray(4).getSize();",
         "0 0"},
        {"local f = File(\"../outside.bin\", FILE_MODE_READ); return f.getSize() + \" \" + f.readString(6).getLength() + \" \" + f.write(\"x\");",
         "0 0 0"},
        {"local f = File(\"scripts:/data.bin\", FILE_MODE_READ); return f.getSize();", "0"},
        {"local f = File(\"new.bin\", FILE_MODE_WRITE); return f.write(1) + \" \" + FileOutputStream(f).writeInt32(1);", "0 false"},
        {"local f = File(\"data.bin\", FILE_MODE_APPEND); return f.getSize();", "0"},
        {"return File(\"data.bin\");", "error: Invalid Constructor arguments"},
        {"return File(3, 1);", "error: Invalid Constructor arguments"},
        {"return File(\"data.bin\", 1).write();", "error: Invalid arguments"},
        {"return File(\"data.bin\", 1).write(1, 2, 3);", "error: Invalid arguments"},
        {"return FileInputStream(null).readInt32() + \" \" + FileOutputStream(null).writeInt8(1);", "0 false"},
        {"return FileInputStream(1);", "error: No match for given arguments"},
        {"try { File(\"data.bin\", 1).readArray(1 << 30); } catch (e) { return e; }", "Failed to allocate memory"},
        {"try { File(\"data.bin\", 1).readString(-1); } catch (e) { return e; }", "index out of range"},
        // The stream keeps the file open after the File instance is collected.
        {"local s = null; { local f = File(\"data.bin\", FILE_MODE_READ); s = FileInputStream(f); f = null; } collectgarbage();"
         "return s.readInt32();",
         "-1"},
        {"return FILE_MODE_READ + \" \" + FILE_MODE_WRITE + \" \" + FILE_MODE_APPEND + \" \" + SEEK_DIRECTION_BEGIN + \" \" + SEEK_DIRECTION_CURRENT"
         " + \" \" + SEEK_DIRECTION_END;",
         "1 2 3 0 1 2"},
    };
    scripttest::expectCases(cases, files.settings(), scripttest::Machines::Shared);
    // A return of 0 from write does not show whether the open created an empty file, so the disk
    // is checked too.
    EXPECT_FALSE(std::filesystem::exists(files.m_scratch.root() / "scripts" / "new.bin"));
}

TEST(ScriptFileApi, TrustedWritesUnderItsRootAndReadsBack)
{
    ScriptFiles files;
    // The order matters: the second case reads the out.bin that the first wrote. An integer or a
    // bool is written as 4 bytes, and text without its terminator. A length beyond the data is
    // cut, so "abc" with 10 writes 3, while a negative length raises an error. Null and Vector3
    // write nothing.
    const std::vector<scripttest::ScriptCase> cases = {
        {"local f = File(\"out.bin\", FILE_MODE_WRITE); local s = FileOutputStream(f);"
         "return s.writeFloat32(1.5) + \" \" + s.writeInt32(-2) + \" \" + s.writeUInt32(-1) + \" \" + s.writeInt16(-3) + \" \" + s.writeUInt16(65535)"
         " + \" \" + s.writeInt8(-4) + \" \" + s.writeUInt8(200);",
         "true true true true true true true"},
        {"local s = FileInputStream(File(\"out.bin\", FILE_MODE_READ));"
         "return s.readFloat32() + \" \" + s.readInt32() + \" \" + s.readUInt32() + \" \" + s.readInt16() + \" \" + s.readUInt16() + \" \" + s.readInt8()"
         " + \" \" + s.readUInt8() + \" \" + s.readUInt8();",
         "1.5 -2 -1 -3 65535 -4 200 0"},
        {"local f = File(\"w.bin\", FILE_MODE_WRITE); local a = Array(\"xy\");"
         "return f.write(1) + \" \" + f.write(true) + \" \" + f.write(String(\"abc\")) + \" \" + f.write(String(\"abc\"), 10) + \" \" + f.write(a, 1)"
         " + \" \" + f.write(\"zz\") + \" \" + f.write(2.0) + \" \" + f.write(null) + \" \" + f.write(Vector3());",
         "4 4 3 3 1 2 4 0 0"},
        {"try { File(\"w2.bin\", FILE_MODE_WRITE).write(\"a\", -1); } catch (e) { return e; }", "index out of range"},
        {"return File(\"../escape.bin\", FILE_MODE_WRITE).write(1);", "0"},
        {"return typeof getFileManager() + \" \" + typeof getFileManager().getWorkingDirectory();", "instance instance"},
    };
    scripttest::expectCases(cases, files.settings(sqvm::Profile::Trusted), scripttest::Machines::Shared);
    // Three 4-byte values, two 2-byte ones and two single bytes make 18. The first four bytes are
    // 1.5 as a little-endian float, 0x3FC00000, and the last is 200, 0xC8.
    EXPECT_EQ(readAll(files.m_scratch.root() / "out.bin"), std::string("\x00\x00\xC0\x3F\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFD\xFF\xFF\xFF\xFC\xC8", 18));
    // The sizes returned above add up to the file: 4 + 4 + 3 + 3 + 1 + 2 + 4 = 21.
    EXPECT_EQ(readAll(files.m_scratch.root() / "w.bin"), std::string("\x01\x00\x00\x00\x01\x00\x00\x00" "abcabcxzz\x00\x00\x00\x40", 21));
    EXPECT_FALSE(std::filesystem::exists(files.m_scratch.root().parent_path() / "escape.bin"));
}

} // namespace
