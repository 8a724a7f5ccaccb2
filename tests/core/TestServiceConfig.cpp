// Where serviceBaseAddress and signatureSecret come from, and which values are refused.
#include "server/ServiceConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavira {
namespace {

// Sixteen plain ASCII characters, which is a form the configuration accepts. The address cases use
// it so that a refusal can come from the address alone.
const QString kSecret = QStringLiteral("0123456789abcdef");

// Creates the parent directories first, since the configuration path may lie in a directory that
// does not exist yet. An existing file is overwritten, and the QFile destructor closes it, so the
// content can be read as soon as this returns. ASSERT_TRUE needs a function returning void.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Runs the action and hands back the text of the ServiceConfig::Error it throws. An exception of
// another type passes through to the test.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ServiceConfig::Error& error) {
        return error.what();
    }
    // The test is marked as failed here, because the empty text returned next would satisfy a
    // caller that checks that something is not in the message.
    ADD_FAILURE() << "no error";
    return {};
}

TEST(ServiceConfig, AddressesAndSecrets)
{
    const struct
    {
        const char* url;
        const char* base; // nullptr: refused
    } cases[] = {
        {"https://vault.example.com", "https://vault.example.com/"},
        {"https://vault.example.com/kavira/", "https://vault.example.com/kavira/"},
        {"http://127.0.0.1:8400", "http://127.0.0.1:8400/"},
        {"http://localhost:8400/", "http://localhost:8400/"},
        {"http://[::1]:8400", "http://[::1]:8400/"},
        {"http://vault.example.com", nullptr},
        {"http://10.0.0.2:8400", nullptr},
        {"ftp://vault.example.com", nullptr},
        {"vault.example.com", nullptr},
        {"https://vault.example.com/?x=1", nullptr},
        {"https://user:pw@vault.example.com/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        if (c.base) {
            EXPECT_EQ(ServiceConfig::fromValues(QString::fromLatin1(c.url), kSecret)
                          .serviceBaseAddress()
                          .toString(),
                      QString::fromLatin1(c.base));
        } else {
            EXPECT_THROW(ServiceConfig::fromValues(QString::fromLatin1(c.url), kSecret), ServiceConfig::Error)
                << c.url;
        }
    }
    // Each value breaks one rule: 5 characters, 17 characters, a tab, and a letter outside ASCII.
    // The last two are 16 characters long, so their length cannot be the reason for the refusal.
    for (const QString& bad : {QStringLiteral("short"), QStringLiteral("0123456789abcdefX"),
                               QStringLiteral("0123456789abcd\te"), QStringLiteral("0123456789abcdeé")}) {
        const std::string message =
            errorOf([&] { ServiceConfig::fromValues(QStringLiteral("https://x.example.com"), bad); });
        EXPECT_EQ(message.find(bad.toStdString()), std::string::npos) << "the secret must not be shown";
    }
}

TEST(ServiceConfig, OverridesBeatEnvironmentBeatsConfigFile)
{
    QTemporaryDir dir;
    const QString fileSecret = dir.filePath(QStringLiteral("file-secret"));
    const QString envSecretFile = dir.filePath(QStringLiteral("env-secret"));
    const QString flagSecret = dir.filePath(QStringLiteral("flag-secret"));
    // The three files end in LF, in CRLF and in no line end, yet each must load as exactly 16
    // characters. A line end left in place would become part of the secret.
    writeFile(fileSecret, "FFFFFFFFFFFFFFFF\n");
    writeFile(envSecretFile, "EEEEEEEEEEEEEEEE\r\n");
    writeFile(flagSecret, "GGGGGGGGGGGGGGGG");
    // This is the path load() itself reads, not one inside the temporary directory, so the test
    // has to remove the file at its end.
    const QString configFile = ServiceConfig::configFilePath();
    writeFile(configFile,
              "service_url=https://file.example.com\nsignature_secret_file=" + fileSecret.toUtf8() + "\n");

    // Passing an empty environment keeps variables set on the machine running the test from
    // deciding the result.
    const QProcessEnvironment none;
    const ServiceConfig fromFile = ServiceConfig::load({}, none);
    EXPECT_EQ(fromFile.serviceBaseAddress().toString(), QStringLiteral("https://file.example.com/"));
    EXPECT_EQ(fromFile.signatureSecret(), QStringLiteral("FFFFFFFFFFFFFFFF"));

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KAVIRA_SERVICE_URL"), QStringLiteral("https://env.example.com"));
    environment.insert(QStringLiteral("KAVIRA_SIGNATURE_SECRET_FILE"), envSecretFile);
    // The configuration file is still in place with other values, so this shows the environment
    // winning over it and not merely being read.
    const ServiceConfig fromEnvironment = ServiceConfig::load({}, environment);
    EXPECT_EQ(fromEnvironment.serviceBaseAddress().toString(), QStringLiteral("https://env.example.com/"));
    EXPECT_EQ(fromEnvironment.signatureSecret(), QStringLiteral("EEEEEEEEEEEEEEEE"));

    // The secret itself in the environment wins over a secret file named there.
    environment.insert(QStringLiteral("KAVIRA_SIGNATURE_SECRET"), QStringLiteral("DDDDDDDDDDDDDDDD"));
    EXPECT_EQ(ServiceConfig::load({}, environment).signatureSecret(), QStringLiteral("DDDDDDDDDDDDDDDD"));

    // The second override is the path of a secret file, not the secret. It wins although both
    // secret variables are still set in the environment.
    const ServiceConfig fromFlags =
        ServiceConfig::load({QStringLiteral("http://127.0.0.1:9"), flagSecret}, environment);
    EXPECT_EQ(fromFlags.serviceBaseAddress().toString(), QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_EQ(fromFlags.signatureSecret(), QStringLiteral("GGGGGGGGGGGGGGGG"));

    // A file left behind would supply settings to later tests that expect none.
    QFile::remove(configFile);
}

TEST(ServiceConfig, MissingSettingsAreClearErrors)
{
    // The settings are then added one at a time, so each error must name the next thing that is
    // missing. Removing the file first makes the result independent of which tests ran before.
    QFile::remove(ServiceConfig::configFilePath());
    QProcessEnvironment environment;
    EXPECT_NE(errorOf([&] { ServiceConfig::load({}, environment); }).find("KAVIRA_SERVICE_URL"),
              std::string::npos);
    environment.insert(QStringLiteral("KAVIRA_SERVICE_URL"), QStringLiteral("https://env.example.com"));
    EXPECT_NE(errorOf([&] { ServiceConfig::load({}, environment); }).find("KAVIRA_SIGNATURE_SECRET"),
              std::string::npos);
    // A secret file that cannot be read is reported with its path, which tells the user which
    // setting to correct.
    environment.insert(QStringLiteral("KAVIRA_SIGNATURE_SECRET_FILE"), QStringLiteral("/nonexistent/secret"));
    EXPECT_NE(errorOf([&] { ServiceConfig::load({}, environment); }).find("/nonexistent/secret"),
              std::string::npos);

    // The installed configuration is shared by the whole process, so it is taken away first in
    // case something installed one earlier.
    ServiceConfig::uninstall();
    EXPECT_THROW(ServiceConfig::current(), ServiceConfig::Error);
}

} // namespace
} // namespace kavira
