/*
 * Exercises the platform layer one area per test: CP949 conversion, INI reading and writing with
 * its exception texts, path and serial-port settings, the file-backed key store, named mutexes,
 * the day log, TCP failure cases and a serial port. Tests that touch files first build a TempEnv,
 * which points the settings file at a fresh temporary folder, so no such test sees another's
 * files. The TCP and serial tests need no environment: they open their own sockets and their own
 * pseudo-terminal.
 */
#include "config_error.h"
#include "cp949.h"
#include "day_log.h"
#include "file_util.h"
#include "ini_file.h"
#include "key_store.h"
#include "named_mutex.h"
#include "serial_port.h"
#include "settings.h"
#include "tcp_socket.h"
#include "test_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace qdn;
using namespace qdn::platform;

TEST(Cp949, ExtensionSyllablesRoundTrip) {
    std::string text = "똠 뷁 정상";
    // The strict form makes any unconvertible character fail the test instead of quietly becoming
    // '?'. Four two-byte syllables plus two one-byte blanks give 10 bytes.
    auto bytes = toCp949Strict(text);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 3u * 2 + 2 + 2);  // four syllables of two bytes, two blanks... "정상" is two
    EXPECT_EQ(fromCp949(*bytes), text);
}

TEST(Ini, ReadWriteAndHelperTexts) {
    test::TempEnv env;
    std::string file = env.path("t.ini");
    // The second write of NAME must replace the value rather than add a line. The lowercase lookup
    // that follows shows that section and key names match regardless of case.
    SetIniStr(file, "SEC", "NAME", "value");
    SetIniInt(file, "SEC", "NUM", 42);
    SetIniStr(file, "SEC", "NAME", "changed");
    EXPECT_EQ(GetIniStr(file, "sec", "name"), "changed");
    EXPECT_EQ(GetIniInt(file, "SEC", "NUM"), 42);
    try {
        GetIniStr(file, "SEC", "MISSING");
        FAIL();
    } catch (const ConfigNtException& e) {
        // The message joins the file, section and key with backslashes after the name of the
        // failing call.
        EXPECT_EQ(std::string(e.what()), "GetIniStr Exception - GetPrivateProfileString(" + file + "\\SEC\\MISSING)");
    }
    SetIniInt(file, "SEC", "NEG", -1);
    // A stored negative number makes GetIniInt throw instead of returning it.
    EXPECT_THROW(GetIniInt(file, "SEC", "NEG"), ConfigNtException);
    // A value containing a newline cannot be stored as one INI line, so the write throws.
    EXPECT_THROW(SetIniStr(file, "SEC", "BAD", "two\nlines"), ConfigNtException);
}

TEST(Settings, PathsAndPortMapDefaults) {
    test::TempEnv env;
    // loadPaths reads LOG_DIR from the settings file that TempEnv wrote.
    EXPECT_EQ(loadPaths().logDir, env.logDir());
    // Without a SERIAL_PORTS entry, COM n maps to /dev/ttyS(n-1): 1 gives ttyS0 and 12 gives
    // ttyS11. Port 0 has no device and yields an empty path.
    EXPECT_EQ(serialDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(serialDevicePath(12), "/dev/ttyS11");
    EXPECT_EQ(serialDevicePath(0), "");
    // An entry under SERIAL_PORTS overrides the default mapping for that COM name.
    env.set("SERIAL_PORTS", "COM3", "/dev/ttyUSB0");
    EXPECT_EQ(serialDevicePath(3), "/dev/ttyUSB0");
}

TEST(KeyStore, TypedValuesEscapingAndTreeDelete) {
    test::TempEnv env;
    KeyStore keys(env.keyStoreDir());
    const std::string k = "SOFTWARE\\A\\B";
    // Setting a value under a key that has not been created throws, so CreateRegKey must come
    // first.
    EXPECT_THROW(keys.SetRegStr(RootKey::CurrentUser, k, "X", "v"), ConfigNtException);
    keys.CreateRegKey(RootKey::CurrentUser, k);
    // Mixes '=', a backslash, a control byte, a newline and two high bytes, so the round trip
    // proves the value file escapes them all.
    std::string odd = std::string("a=b\\c\x1c\nd") + "\xB6\xCB";
    keys.SetRegStr(RootKey::CurrentUser, k, "NAME WITH SPACE", odd);
    keys.SetRegBinary(RootKey::CurrentUser, k, "BIN", std::string("\0\1\2", 3));
    keys.SetRegInt(RootKey::CurrentUser, k, "NUM", 7);
    // The last argument is the buffer size; 100 is more than this value needs.
    EXPECT_EQ(keys.GetRegStr(RootKey::CurrentUser, k, "NAME WITH SPACE", 100), odd);
    EXPECT_EQ(keys.GetRegBinary(RootKey::CurrentUser, k, "BIN", 3), std::string("\0\1\2", 3));
    EXPECT_EQ(keys.GetRegInt(RootKey::CurrentUser, k, "NUM"), 7u);
    // The stored binary value is 3 bytes and does not fit a 2-byte buffer, so the read throws
    // instead of truncating.
    EXPECT_THROW(keys.GetRegBinary(RootKey::CurrentUser, k, "BIN", 2), ConfigNtException) << "larger than buffer";
    EXPECT_THROW(keys.GetRegInt(RootKey::CurrentUser, k, "BIN"), ConfigNtException) << "wrong type";
    try {
        keys.GetRegStr(RootKey::CurrentUser, "SOFTWARE\\NONE", "X", 10);
        FAIL();
    } catch (const ConfigNtException& e) {
        // Error texts name the failing call and then the root key by its full name, followed by
        // the key path.
        EXPECT_STREQ(e.what(), "GetRegStr Exception - RegOpenKeyEx(HKEY_CURRENT_USER\\SOFTWARE\\NONE)");
    }
    try {
        keys.GetRegStr(RootKey::CurrentUser, k, "NOPE", 10);
        FAIL();
    } catch (const ConfigNtException& e) {
        EXPECT_STREQ(e.what(), "GetRegStr Exception - RegQueryValueEx(HKEY_CURRENT_USER\\SOFTWARE\\A\\B\\NOPE)");
    }
    // A '..' component in the key path is refused.
    EXPECT_THROW(keys.CreateRegKey(RootKey::CurrentUser, "SOFTWARE\\..\\x"), ConfigNtException);
    struct stat st {};
    // Each key is a folder under one named after the root key, with backslashes turned into
    // slashes. Its values live in a .values file that only the owner may read and write.
    ASSERT_EQ(::stat((env.keyStoreDir() + "/HKEY_CURRENT_USER/SOFTWARE/A/B/.values").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Deleting SOFTWARE\A removes A together with its child B, but leaves the parent SOFTWARE.
    keys.DeleteKeyTree(RootKey::CurrentUser, "SOFTWARE\\A");
    EXPECT_FALSE(keys.keyExists(RootKey::CurrentUser, k));
    EXPECT_TRUE(keys.keyExists(RootKey::CurrentUser, "SOFTWARE"));
}

TEST(NamedMutex, ExistsOnlyWhileHeld) {
    test::TempEnv env;
    // Names are compared exactly, so the sc mutex and the sf mutex are different mutexes.
    EXPECT_FALSE(namedMutexExists(env.lockDir(), "POS Security sc"));
    {
        NamedMutexHolder holder(env.lockDir(), "POS Security sc");
        ASSERT_TRUE(holder.held());
        EXPECT_TRUE(namedMutexExists(env.lockDir(), "POS Security sc"));
        EXPECT_FALSE(namedMutexExists(env.lockDir(), "POS Security sf"));
    }
    // The holder's destructor ran at the closing brace above and released the mutex, even if its
    // lock file remains.
    EXPECT_FALSE(namedMutexExists(env.lockDir(), "POS Security sc")) << "a stale lock file does not count";
}

TEST(DayLog, CreatesFolderAndWritesCp949Lines) {
    test::TempEnv env;
    // The log folder does not exist yet in a fresh environment, so dayLog must create it before
    // writing.
    dayLog("[Test](%d)%s", 7, toCp949("정상").c_str());
    std::string text = env.dayLogText();
    ASSERT_FALSE(text.empty());
    // The formatted text is followed by a closing bracket and is stored as CP949 bytes.
    EXPECT_NE(text.find(toCp949("[Test](7)정상]")), std::string::npos);
    // The written line starts with '[' and ends with a newline.
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.back(), '\n');
}

TEST(Tcp, RefusedConnectAndPeerReset) {
    TcpListener l;
    // Port 0 lets the system pick a free port. Closing the listener then leaves a port that
    // refuses connections.
    ASSERT_TRUE(l.listen("127.0.0.1", 0));
    int port = l.port();
    l.close();
    TcpConnection c;
    std::string stage;
    EXPECT_FALSE(c.connect("127.0.0.1", port, Deadline::afterMs(2000), &stage));
    // A refusal can show up from connect itself or from the socket error read after waiting, so
    // either stage name is accepted.
    EXPECT_TRUE(stage == "so_error" || stage == "connect");
    // An unparseable host fails at the address stage, before any connection is attempted.
    EXPECT_FALSE(c.connect("not-an-address", 80, Deadline::afterMs(100), &stage));
    EXPECT_EQ(stage, "address");

    TcpListener l2;
    ASSERT_TRUE(l2.listen("127.0.0.1", 0));
    TcpConnection client;
    ASSERT_TRUE(client.connect("127.0.0.1", l2.port(), Deadline::afterMs(2000)));
    {
        // The accepted server side is destroyed when this block ends, so the client then writes to
        // a closed peer.
        TcpConnection server = l2.accept(Deadline::afterMs(2000));
        ASSERT_TRUE(server.isOpen());
    }
    // Writing to a closed peer fails without SIGPIPE.
    std::string big(1 << 20, 'x');
    bool ok = true;
    // Sends of one megabyte each, at most five: the first may fit in socket buffers, but once the
    // peer resets the connection a send fails and the loop stops.
    for (int i = 0; i < 5 && ok; ++i) ok = client.sendAll(big, Deadline::afterMs(500));
    EXPECT_FALSE(ok);
    char b;
    // After the reset, a read gives any status other than Ok.
    EXPECT_NE(client.readByte(b, Deadline::afterMs(200)), IoStatus::Ok);
}

TEST(Serial, RawPseudoTerminalCarriesControlBytes) {
    // The master end of the pseudo-terminal plays the far side, and the slave path is opened as
    // the port under test.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // The master is put in raw mode so its line discipline neither translates nor swallows control
    // bytes such as the newline.
    termios tio {};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
    std::string slave = ::ptsname(master);
    SerialPort port;
    ASSERT_TRUE(port.openPath(slave, 38400));
    // 12345 is not a supported speed, so openPath fails.
    EXPECT_FALSE(SerialPort().openPath(slave, 12345)) << "unknown speed";
    // STX, ETX, a newline and 0x1C must arrive unchanged, which needs the port to be in raw mode.
    const char out[] = {0x02, 0x03, 0x0A, 0x1C};
    ASSERT_TRUE(port.write(out, sizeof out, Deadline::afterMs(1000)));
    char in[8];
    ssize_t n = 0;
    // Reads from the master may return partial data, so up to 50 tries with 10 ms pauses (about
    // half a second) collect the four bytes.
    for (int i = 0; i < 50 && n < 4; ++i) {
        ssize_t r = ::read(master, in + n, sizeof in - static_cast<size_t>(n));
        if (r > 0) n += r;
        else ::usleep(10000);
    }
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(in, 4), std::string(out, 4));
    ASSERT_EQ(::write(master, "\x03\x0a", 2), 2);
    size_t got = 0;
    // readSome returns as soon as some bytes arrive. Only the first byte is checked because the
    // second may come in a later read.
    ASSERT_EQ(port.readSome(in, sizeof in, got, Deadline::afterMs(1000)), IoStatus::Ok);
    EXPECT_GE(got, 1u);
    EXPECT_EQ(in[0], 0x03);
    ::close(master);
}
