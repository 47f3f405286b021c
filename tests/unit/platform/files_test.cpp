/*
 * Tests the platform's file layer: how FolderItem resolves paths and opens files, how
 * TextInputStream splits bytes into lines, how TextOutputStream replaces a file only on Close,
 * where the resources and preferences folders are found, and how pictures and sounds are opened
 * from their headers. Each test makes its files in its own TempDir, and ReadAll turns a text
 * stream into its lines for comparison. Several tests change process-wide state (working folder,
 * environment, resource limit, signal handler, alarm, executable override), and most of them set
 * it back before the checks that could end the test early.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exceptions.h"
#include "platform/media.h"
#include "platform/text.h"
#include "runtime_fixture.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// A fresh folder for one test, removed afterwards.
class TempDir {
 public:
  // mkdtemp fills in the six X's in place, which is why the pattern is a mutable string passed by
  // data().
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "palmeno-test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code form keeps remove_all from throwing out of a destructor when something in the
    // folder cannot be removed.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The ofstream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before its path is returned; binary mode keeps CR bytes as given.
  fs::path Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Names in the folder, to see that no temporary file is left.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// Reads until AtEOF, so an empty input gives an empty list rather than one empty line.
std::vector<std::string> ReadAll(TextInputStream& in) {
  std::vector<std::string> lines;
  while (!in.AtEOF()) lines.push_back(in.ReadLine());
  return lines;
}

// Each case is a file's bytes and the lines it must give; for "a\r\r" the final CR ends the line
// and the first stays in it, giving "a\r".
TEST(TextInputStream, SplitsAtLineEndsAndKeepsTheBytes) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string contents;
    Lines want;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\rb\n", {"a\rb"}},  // a lone CR belongs to the line
      {"a\r", {"a"}},        // a CR that ends the file ends the line, as CRLF does
      {"a\r\r", {"a\r"}},
      {"a\nb\r", {"a", "b"}},
      {"\r", {""}},
      {"東京,TBS,954\n", {"東京,TBS,954"}},
      {std::string("\xff\xfe\0x\n", 5), {std::string("\xff\xfe\0x", 4)}},
      // A UTF-8 byte-order mark opening the file is not text; anywhere else it is.
      {"\xEF\xBB\xBF東京,TBS,954\r\n", {"東京,TBS,954"}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\n", {""}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       {"\xEF\xBB\xBF"
        "a"}},
      {"a\n\xEF\xBB\xBF"
       "b",
       {"a",
        "\xEF\xBB\xBF"
        "b"}},
      {"\xEF\xBB", {"\xEF\xBB"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The same text in memory and in a file.
    TextInputStream memory(c.contents);
    // The same bytes are written to a file, so the file reader and the in-memory reader must agree
    // on every case.
    auto file = std::make_shared<FolderItem>(dir.Write("text", c.contents))->OpenAsTextFile();
    ASSERT_NE(file, nullptr);
    // After the last line both readers must keep answering an empty line and stay at end of file.
    for (TextInputStream* in : {&memory, file.get()}) {
      EXPECT_EQ(ReadAll(*in), c.want) << '"' << c.contents << '"';
      EXPECT_EQ(in->ReadLine(), "") << "past the end";
      EXPECT_TRUE(in->AtEOF());
    }
  }
}

TEST(TextInputStream, LinesAcrossTheReadsOfALongFile) {
  // Lines of many lengths, so that line ends, CRLF pairs and the mark-free start meet the
  // boundaries of the reader's reads at many offsets; one line is longer than a read.
  std::string contents;
  std::vector<std::string> want;
  // Line i has i*37 % 200 copies of letter i % 26: i = 1 gives 37 'b's ended by CRLF (1 % 3 is not
  // 0), i = 3 gives 111 'd's ended by LF alone.
  for (int i = 0; i < 3000; ++i) {
    std::string line(static_cast<std::size_t>(i * 37 % 200), static_cast<char>('a' + i % 26));
    if (i == 1500) line.assign(300000, 'x');
    contents += line + (i % 3 ? "\r\n" : "\n");
    want.push_back(line);
  }
  // The file ends in a lone CR, which must end the last line just as in the short case "a\r".
  contents += "last\r";
  want.push_back("last");
  TempDir dir;
  auto in = std::make_shared<FolderItem>(dir.Write("long.txt", contents))->OpenAsTextFile();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadAll(*in), want);
}

TEST(TextInputStream, ALineBeyondTheBoundRaisesWhereItIsMet) {
  TempDir dir;
  // A line of exactly kMaxLineBytes is still read whole; one byte more must raise.
  const std::size_t bound = TextInputStream::kMaxLineBytes;
  std::string contents =
      "first\n" + std::string(bound, 'a') + "\n" + std::string(bound + 1, 'b') + "\nlast\n";
  auto in = std::make_shared<FolderItem>(dir.Write("huge.txt", contents))->OpenAsTextFile();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->ReadLine(), "first");
  EXPECT_EQ(in->ReadLine().size(), bound);
  // The raise carries EOVERFLOW and a message naming the file, so a user can tell which file was
  // too long.
  try {
    in->ReadLine();
    ADD_FAILURE() << "a line of " << bound + 1 << " bytes was read";
  } catch (const IOException& e) {
    EXPECT_EQ(e.ErrorNumber(), EOVERFLOW);
    EXPECT_NE(std::string(e.what()).find("huge.txt"), std::string::npos) << e.what();
  }
  // Once the bound is exceeded the stream reports end of file, so the trailing "last" line is
  // never returned.
  EXPECT_TRUE(in->AtEOF()) << "nothing more is read after the error";
}

TEST(FolderItem, OnlyPlainFilesOpenAsText) {
  // Opening a FIFO with no writer, or reading /dev/zero, would never end; an alarm turns
  // such a hang into a failure.
  TempDir dir;
  // A FIFO, a link to a character device, and a link to the FIFO: none of them is a plain file.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  fs::create_symlink(dir.path() / "fifo", dir.path() / "link to fifo");
  ::alarm(20);
  for (const char* name : {"fifo", "zero", "link to fifo"}) {
    FolderItem item(dir.path() / name);
    EXPECT_TRUE(item.Exists()) << name;
    EXPECT_EQ(item.OpenAsTextFile(), nullptr) << name;
    // Each refusal is recorded on the item as EINVAL, not as an open or read error.
    EXPECT_EQ(item.LastErrorCode(), EINVAL) << name;
  }
  ::alarm(0);
  // A link to a plain file is read as that file.
  dir.Write("plain", "x\n");
  fs::create_symlink(dir.path() / "plain", dir.path() / "link to plain");
  auto in = FolderItem(dir.path() / "link to plain").OpenAsTextFile();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadAll(*in), std::vector<std::string>{"x"});
}

TEST(FolderItem, OpensTextFilesAndSaysWhyNot) {
  TempDir dir;
  dir.Write("station.txt", "東京,TBS,954\r\n東京,J-WAVE,81.3");
  auto folder = std::make_shared<FolderItem>(dir.path());
  auto item = folder->Child("station.txt");
  EXPECT_EQ(item->Path(), dir.path() / "station.txt");
  EXPECT_EQ(item->Name(), "station.txt");
  ASSERT_TRUE(item->Exists());
  auto in = item->OpenAsTextFile();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadAll(*in), (std::vector<std::string>{"東京,TBS,954", "東京,J-WAVE,81.3"}));
  in->Close();

  auto missing = folder->Child("nothing.txt");
  EXPECT_FALSE(missing->Exists());
  EXPECT_EQ(missing->OpenAsTextFile(), nullptr);
  EXPECT_EQ(missing->LastErrorCode(), ENOENT);
  EXPECT_EQ(folder->OpenAsTextFile(), nullptr);
  EXPECT_EQ(folder->LastErrorCode(), EISDIR);
  // Root is not held back by permission bits, so the EACCES case can only be checked for other
  // users.
  if (::geteuid() != 0) {  // root reads anything
    fs::permissions(item->Path(), fs::perms::none);
    EXPECT_EQ(item->OpenAsTextFile(), nullptr);
    EXPECT_EQ(item->LastErrorCode(), EACCES);
  }
}

TEST(FolderItem, ParentsEndAtTheRootAndRelativeNamesUseTheWorkingFolder) {
  FolderItem deep("/usr/bin/palmeno");
  ASSERT_NE(deep.Parent(), nullptr);
  EXPECT_EQ(deep.Parent()->Path(), "/usr/bin");
  // /usr/bin/palmeno goes to /usr/bin, then /usr, then /; the root has no parent, so the fourth
  // step gives null.
  EXPECT_EQ(deep.Parent()->Parent()->Parent()->Path(), "/");
  EXPECT_EQ(deep.Parent()->Parent()->Parent()->Parent(), nullptr);
  // A trailing slash does not count as a path component: the parent of "/usr/bin/" is "/usr".
  EXPECT_EQ(FolderItem("/usr/bin/").Parent()->Path(), "/usr");

  TempDir dir;
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto item = GetFolderItem("station.txt", 0);
  // The working folder is restored before the assertions, so a failing ASSERT cannot leave the
  // process in the temporary folder.
  fs::current_path(before);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Path(), dir.path() / "station.txt");
  EXPECT_EQ(GetFolderItem("/etc/hostname")->Path(), "/etc/hostname");

  // A working folder that was removed still gives an item, for no file.
  fs::create_directory(dir.path() / "gone");
  fs::current_path(dir.path() / "gone");
  // The process now sits in a folder that no longer exists, so a relative name has no valid base.
  fs::remove(dir.path() / "gone");
  auto lost = GetFolderItem("station.txt", 0);
  fs::current_path(before);
  ASSERT_NE(lost, nullptr);
  EXPECT_FALSE(lost->Exists());
  EXPECT_EQ(lost->OpenAsTextFile(), nullptr);
}

TEST(SpecialFolder, PreferencesFollowTheEnvironmentAtEveryCall) {
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  auto prefs = SpecialFolder::Preferences();
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(prefs->Path(), dir.path() / "config");
  EXPECT_TRUE(prefs->IsFolder()) << "made when missing";

  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  EXPECT_EQ(SpecialFolder::Preferences()->Path(), dir.path() / ".config");
  // A relative path is no base directory and is ignored.
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(SpecialFolder::Preferences()->Path(), dir.path() / ".config");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SpecialFolder::Preferences()->Path(), dir.path() / ".config");
  EXPECT_TRUE(fs::is_directory(dir.path() / ".config"));
}

// The resources are in the folder the program names under share/ beside the executable's
// folder, or in the one named as the executable when the program names none.
TEST(Resources, FoundBesideTheExecutablesFolder) {
  SetExecutableFileForTesting("/opt/palmeno/bin/palmeno");
  // With the test program's name the resources are under share/radio; with plain RuntimeInit the
  // executable's own name, palmeno, is used.
  RuntimeInit(testing::TestProgram());
  EXPECT_EQ(GetApplicationBundleResources()->Path(), "/opt/palmeno/share/radio");
  RuntimeExit();
  RuntimeInit();
  EXPECT_EQ(GetApplicationBundleResources()->Path(), "/opt/palmeno/share/palmeno");
  RuntimeExit();
  // An executable directly under / has / as its folder, and / has no parent, so no share/ folder
  // can be derived and the call raises.
  SetExecutableFileForTesting("/palmeno");
  EXPECT_THROW(GetApplicationBundleResources(), NilObjectException);
  // With the override cleared by an empty path, ExecutableFile names an existing file and the
  // resources path is built from it by the same rule.
  SetExecutableFileForTesting("");
  auto exe = ExecutableFile();
  ASSERT_NE(exe, nullptr);
  EXPECT_TRUE(exe->Exists());
  EXPECT_EQ(GetApplicationBundleResources()->Path(),
            exe->Path().parent_path().parent_path() / "share" / exe->Name());
}

TEST(TextOutputStream, WritesLinesThatReadBackEqual) {
  TempDir dir;
  auto item = std::make_shared<FolderItem>(dir.path() / "Palmeno Prefs");
  auto out = TextOutputStream::Create(item);
  out->WriteLine("windowTop=120");
  out->WriteLine("currentPlace=東京");
  out->WriteLine("");
  out->Close();
  // Close is idempotent; only writing after Close raises.
  out->Close();  // a second Close does nothing
  EXPECT_EQ(dir.Read("Palmeno Prefs"), "windowTop=120\ncurrentPlace=東京\n\n");
  auto in = item->OpenAsTextFile();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadAll(*in), (std::vector<std::string>{"windowTop=120", "currentPlace=東京", ""}));
  EXPECT_EQ(NthField(ReadAll(*item->OpenAsTextFile())[1], "=", 2), "東京");
  // Only the target remains in the folder, so whatever was written before Close did not leave a
  // separate file behind.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Palmeno Prefs"});
  EXPECT_THROW(out->WriteLine("late"), IOException);
}

TEST(TextOutputStream, OldFileStaysWholeUntilClose) {
  TempDir dir;
  dir.Write("Palmeno Prefs", "old\n");
  ::chmod((dir.path() / "Palmeno Prefs").c_str(), 0640);
  auto item = std::make_shared<FolderItem>(dir.path() / "Palmeno Prefs");
  {
    auto out = TextOutputStream::Create(item);
    out->WriteLine("new");
    // Before Close the old contents are still what readers see.
    EXPECT_EQ(dir.Read("Palmeno Prefs"), "old\n");
    out->Close();
  }
  EXPECT_EQ(dir.Read("Palmeno Prefs"), "new\n");
  EXPECT_EQ(fs::status(item->Path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the replaced file keeps its mode";

  // Destroyed without Close: the old file stays and no temporary file is left.
  {
    auto out = TextOutputStream::Create(item);
    out->WriteLine("half");
  }
  EXPECT_EQ(dir.Read("Palmeno Prefs"), "new\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Palmeno Prefs"});
}

TEST(TextOutputStream, ALinkIsWrittenThroughToItsTarget) {
  TempDir dir;
  fs::create_directories(dir.path() / "dotfiles");
  dir.Write("dotfiles/prefs", "old\n");
  // The link target is relative; after the rename below, config/Palmeno Prefs resolves
  // ../dotfiles/prefs against config/, reaching dotfiles/prefs.
  fs::create_symlink("../dotfiles/prefs",
                     dir.path() / "config-prefs");  // relative, as managers make them
  fs::create_directory(dir.path() / "config");
  fs::rename(dir.path() / "config-prefs", dir.path() / "config" / "Palmeno Prefs");
  // A dangling link: writing through it must create dotfiles/new while config/dangling stays a
  // link.
  fs::create_symlink(dir.path() / "dotfiles" / "new", dir.path() / "config" / "dangling");

  for (const char* name : {"Palmeno Prefs", "dangling"}) {
    auto out = TextOutputStream::Create(std::make_shared<FolderItem>(dir.path() / "config" / name));
    out->WriteLine(name);
    out->Close();
    EXPECT_TRUE(fs::is_symlink(dir.path() / "config" / name)) << name << " is still a link";
  }
  EXPECT_EQ(dir.Read("dotfiles/prefs"), "Palmeno Prefs\n");
  EXPECT_EQ(dir.Read("dotfiles/new"), "dangling\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path() / "dotfiles"))
    left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"new", "prefs"})) << "no temporary file is left";

  // A link whose target is itself cannot be resolved, and Create raises instead of looping.
  fs::create_symlink("loop", dir.path() / "loop");
  EXPECT_THROW(TextOutputStream::Create(std::make_shared<FolderItem>(dir.path() / "loop")),
               IOException);

  // A link to what is not a plain file (a FIFO here; /dev/zero in the wild) is never
  // replaced: the write fails and both stay as they were.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "fifo", dir.path() / "to fifo");
  try {
    TextOutputStream::Create(std::make_shared<FolderItem>(dir.path() / "to fifo"));
    ADD_FAILURE() << "a FIFO was replaced";
  } catch (const IOException& e) {
    EXPECT_EQ(e.ErrorNumber(), EINVAL);
  }
  EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "to fifo"));
}

TEST(TextOutputStream, TemporariesOfACrashedWriteGoAtTheNextSave) {
  TempDir dir;
  // Of these names only the ones of exactly six letters or digits after ".Palmeno Prefs." are
  // removed by the save; a longer suffix, a hyphen, another base name or a folder is kept.
  dir.Write(".Palmeno Prefs.Ab3xYz", "windowTop=1\n");  // left by a crash
  dir.Write(".Palmeno Prefs.000000", "");
  dir.Write(".Palmeno Prefs.longer1", "");  // not a name mkstemp makes
  dir.Write(".Palmeno Prefs.ab-dcd", "");
  dir.Write(".Other.Ab3xYz", "");
  fs::create_directory(dir.path() / ".Palmeno Prefs.folder");
  auto out = TextOutputStream::Create(std::make_shared<FolderItem>(dir.path() / "Palmeno Prefs"));
  out->WriteLine("new");
  out->Close();
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{".Other.Ab3xYz", ".Palmeno Prefs.ab-dcd",
                                                   ".Palmeno Prefs.folder",
                                                   ".Palmeno Prefs.longer1", "Palmeno Prefs"}));
}

TEST(TextOutputStream, CreateFailuresRaiseWithTheErrorNumber) {
  TempDir dir;
  dir.Write("afile", "x");
  fs::create_directory(dir.path() / "afolder");
  struct Case {
    fs::path target;
    int err;
  } cases[] = {
      {dir.path() / "afile" / "Palmeno Prefs", ENOTDIR},   // the "folder" is a regular file
      {dir.path() / "missing" / "Palmeno Prefs", ENOENT},  // the folder does not exist
      {dir.path() / "afolder", EISDIR},                    // the target is a folder
  };
  for (const Case& c : cases) {
    auto item = std::make_shared<FolderItem>(c.target);
    try {
      TextOutputStream::Create(item);
      ADD_FAILURE() << c.target << " was created";
    } catch (const IOException& e) {
      EXPECT_EQ(e.ErrorNumber(), c.err) << c.target;
      EXPECT_EQ(item->LastErrorCode(), c.err);
      // The message names the target path and the system's text for the error, so it can be shown
      // to a user unchanged.
      EXPECT_NE(std::string(e.what()).find(c.target.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::strerror(c.err)), std::string::npos) << e.what();
    }
  }
  // A failed Create leaves the file in the way unchanged.
  EXPECT_EQ(dir.Read("afile"), "x");
  // A null item raises NilObjectException rather than IOException.
  EXPECT_THROW(TextOutputStream::Create(nullptr), NilObjectException);
}

TEST(TextOutputStream, AFailedWriteRaisesAndLeavesTheOldFile) {
  TempDir dir;
  dir.Write("Palmeno Prefs", "old\n");
  auto item = std::make_shared<FolderItem>(dir.path() / "Palmeno Prefs");
  auto out = TextOutputStream::Create(item);
  // A file size limit makes the write fail part way, as a full disk would.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Exceeding the size limit would otherwise raise SIGXFSZ and end the process; ignored, the write
  // fails with EFBIG instead.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // An eight-byte limit lets the stream open but stops the longer line part way.
  small.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &small);
  int err = 0;
  try {
    out->WriteLine("windowTop=120 and more than eight bytes");
  } catch (const IOException& e) {
    err = e.ErrorNumber();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(err, EFBIG);
  // After a failed write Close raises too, and the old file is kept whole.
  EXPECT_THROW(out->Close(), IOException) << "a failed stream cannot complete";
  EXPECT_EQ(dir.Read("Palmeno Prefs"), "old\n");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Palmeno Prefs"});
}

using MediaTest = testing::RuntimeTest;

TEST_F(MediaTest, PicturesAndSoundsComeFromTheirFilesHeaders) {
  TempDir dir;
  // A 54-byte header with the BM signature; width and height are little-endian 32-bit fields at
  // offsets 18 and 22.
  std::string bmp(54, '\0');
  bmp[0] = 'B', bmp[1] = 'M';
  bmp[18] = 15;  // width 15
  // Bytes DE FF FF FF are 0xFFFFFFDE, which as a signed 32-bit value is -34; a negative height
  // marks top-down rows, and Height reports 34.
  bmp[22] = static_cast<char>(0xDE), bmp[23] = static_cast<char>(0xFF),
  bmp[24] = static_cast<char>(0xFF), bmp[25] = static_cast<char>(0xFF);  // height -34, top-down
  dir.Write("switch_up.bmp", bmp);
  dir.Write("broken.bmp", "GIF89a");
  // The string stops at its NUL, so the file holds just three bytes; the BM signature is enough to
  // give a picture, with width 0.
  dir.Write("short.bmp", "BM\x10\x00");
  // Only the RIFF and WAVE markers are present, which is enough for OpenAsSound to accept the
  // file.
  dir.Write("tuned.wav", "RIFF....WAVEfmt ");
  dir.Write("broken.wav", "OggS");
  auto folder = std::make_shared<FolderItem>(dir.path());

  auto pic = folder->Child("switch_up.bmp")->OpenAsPicture();
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Width(), 15);
  EXPECT_EQ(pic->Height(), 34);
  // Each open makes a new Picture, so the pointers differ even for the same file.
  EXPECT_NE(folder->Child("switch_up.bmp")->OpenAsPicture(), pic)
      << "each open gives a new picture";
  EXPECT_EQ(folder->Child("broken.bmp")->OpenAsPicture(), nullptr);
  ASSERT_NE(folder->Child("short.bmp")->OpenAsPicture(), nullptr) << "the signature alone decides";
  EXPECT_EQ(folder->Child("short.bmp")->OpenAsPicture()->Width(), 0);
  EXPECT_EQ(folder->Child("missing.bmp")->OpenAsPicture(), nullptr);

  auto sound = folder->Child("tuned.wav")->OpenAsSound();
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->Name(), "tuned.wav");
  EXPECT_EQ(folder->Child("broken.wav")->OpenAsSound(), nullptr);
  EXPECT_EQ(folder->Child("missing.wav")->OpenAsSound(), nullptr);

  // The headless backend is told to fail decoding this name, so OpenAsSound gives null even for a
  // valid header; ClearFaults lets it succeed again.
  headless::FailToDecode("tuned.wav");
  EXPECT_EQ(folder->Child("tuned.wav")->OpenAsSound(), nullptr);
  headless::ClearFaults();
  EXPECT_NE(folder->Child("tuned.wav")->OpenAsSound(), nullptr);

  headless::ClearLog();
  sound->PlayLooping();
  EXPECT_TRUE(sound->IsPlaying());
  EXPECT_TRUE(sound->IsLooping());
  sound->Play();
  EXPECT_FALSE(sound->IsLooping());
  sound->Stop();
  sound->Stop();
  EXPECT_FALSE(sound->IsPlaying());
  // Play after PlayLooping ends the looping, and each Stop is logged even when the sound was
  // already stopped.
  EXPECT_EQ(headless::LogWith("sound."),
            (std::vector<std::string>{"sound.loop tuned.wav", "sound.play tuned.wav",
                                      "sound.stop tuned.wav", "sound.stop tuned.wav"}));
}

// A sound file that is missing is named once, with what the program says brings it back,
// however often it is asked for.
TEST_F(MediaTest, AMissingSoundIsReportedOncePerFile) {
  TempDir dir;
  auto folder = std::make_shared<FolderItem>(dir.path());
  ::testing::internal::CaptureStderr();
  // Each missing file is asked for three times, yet the expected output holds one line per file,
  // in the order first asked.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(folder->Child("tuned.wav")->OpenAsSound(), nullptr);
    EXPECT_EQ(folder->Child("amnoise.wav")->OpenAsSound(), nullptr);
  }
  const auto line = [&](const char* name) {
    return "radio: the sound file " + (dir.path() / name).string() +
           " is missing; install Radio again\n";
  };
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), line("tuned.wav") + line("amnoise.wav"));
}

}  // namespace
}  // namespace platform
