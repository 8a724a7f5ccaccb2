/*
 * Gathers the service address and the signature secret from their sources, checks them and holds
 * the accepted pair for the whole process. load() picks a source for each setting separately and
 * passes both texts to fromValues(), where the checks on their content are made. The result
 * reaches the rest of the program only after install(); until then, and again after uninstall(),
 * current() throws.
 */
#include "server/ServiceConfig.h"

#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>

namespace kavira {

namespace {

constexpr qsizetype kSecretLength = 16;

// The one process-wide slot, created empty on first use, so it does not depend on the
// initialisation order of other static objects.
std::optional<ServiceConfig>& installed()
{
    static std::optional<ServiceConfig> config;
    return config;
}

// Turns an empty setting into an absent one, so that a blank variable or key lets the next source
// be tried.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

bool ServiceConfig::isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Only literal addresses are parsed and no name is looked up: a host name other than localhost
    // gives a null address and so is not loopback, whatever it resolves to.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

ServiceConfig ServiceConfig::fromValues(const QString& serviceUrl, const QString& signatureSecret)
{
    QString text = serviceUrl.trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('/'))) {
        text += QLatin1Char('/');
    }
    const QUrl url(text, QUrl::StrictMode);
    const std::string shown = serviceUrl.toStdString();
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        throw Error("the service address \"" + shown + "\" is not an absolute http(s) address");
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")) {
        throw Error("the service address \"" + shown + "\" must start with https://");
    }
    if (scheme == QStringLiteral("http") && !isLoopbackHost(url.host())) {
        throw Error("the service address \"" + shown +
                    "\" must use https; plain http is allowed only for 127.0.0.1, localhost and [::1]");
    }
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        throw Error("the service address \"" + shown + "\" must not carry a query, fragment or user name");
    }
    // The size counts UTF-16 units, but the range check below admits only ASCII, so an accepted
    // secret is also 16 bytes long in UTF-8.
    bool printable = signatureSecret.size() == kSecretLength;
    for (const QChar c : signatureSecret) {
        printable = printable && c.unicode() >= 0x20 && c.unicode() <= 0x7E;
    }
    if (!printable) {
        throw Error("the signature secret must be exactly 16 printable ASCII characters");
    }
    ServiceConfig config;
    config.m_baseAddress = url;
    config.m_secret = signatureSecret;
    return config;
}

QString ServiceConfig::configFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/kavira.conf");
}

QString ServiceConfig::readSecretFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error("cannot read the signature secret file " + path.toStdString() + ": " +
                    file.errorString().toStdString());
    }
    // The bound keeps a wrongly named large file out of memory. Cutting it short loses nothing
    // usable, since fromValues() refuses whatever is longer than 16 characters.
    QByteArray content = file.read(4096);
    if (content.endsWith('\n')) {
        content.chop(1);
        // A carriage return is removed only as part of "\r\n": 16 characters saved with that
        // ending are 18 bytes and come back as 16. Other white space stays and counts towards the
        // length.
        if (content.endsWith('\r')) {
            content.chop(1);
        }
    }
    return QString::fromUtf8(content);
}

ServiceConfig ServiceConfig::load(const Overrides& overrides, const QProcessEnvironment& environment)
{
    const QString filePath = configFilePath();
    std::optional<QString> fileUrl;
    std::optional<QString> fileSecretFile;
    // A missing file is no error, since the other sources may supply both settings. One that
    // exists but cannot be read or parsed stops the start, even when its values would not be
    // needed.
    if (QFile::exists(filePath)) {
        const QSettings file(filePath, QSettings::IniFormat);
        if (file.status() != QSettings::NoError) {
            throw Error("cannot read the configuration file " + filePath.toStdString());
        }
        fileUrl = nonEmpty(file.value(QStringLiteral("service_url")).toString());
        fileSecretFile = nonEmpty(file.value(QStringLiteral("signature_secret_file")).toString());
    }

    // An override counts as given even when it is empty: it then fails in fromValues() instead of
    // falling back to the environment or the file.
    std::optional<QString> url = overrides.serviceUrl;
    if (!url) {
        url = nonEmpty(environment.value(QStringLiteral("KAVIRA_SERVICE_URL")));
    }
    if (!url) {
        url = fileUrl;
    }
    if (!url) {
        throw Error("no service address is configured: set KAVIRA_SERVICE_URL, or service_url in " +
                    filePath.toStdString());
    }

    std::optional<QString> secret;
    // The first source present decides, and only its file is read. If that read fails, the error
    // ends load() instead of moving on to a weaker source. Within the environment, the secret
    // itself wins over the name of a secret file.
    if (overrides.signatureSecretFile) {
        secret = readSecretFile(*overrides.signatureSecretFile);
    } else if (const auto inEnvironment =
                   nonEmpty(environment.value(QStringLiteral("KAVIRA_SIGNATURE_SECRET")))) {
        secret = inEnvironment;
    } else if (const auto fileInEnvironment =
                   nonEmpty(environment.value(QStringLiteral("KAVIRA_SIGNATURE_SECRET_FILE")))) {
        secret = readSecretFile(*fileInEnvironment);
    } else if (fileSecretFile) {
        secret = readSecretFile(*fileSecretFile);
    }
    if (!secret) {
        throw Error("no signature secret is configured: set KAVIRA_SIGNATURE_SECRET or "
                    "KAVIRA_SIGNATURE_SECRET_FILE, or signature_secret_file in " +
                    filePath.toStdString());
    }
    return fromValues(*url, *secret);
}

void ServiceConfig::install(const ServiceConfig& config)
{
    installed() = config;
}

void ServiceConfig::uninstall()
{
    installed().reset();
}

// The reference points into the shared slot, so it must not be used after uninstall(); a later
// install() changes the object it refers to.
const ServiceConfig& ServiceConfig::current()
{
    if (!installed()) {
        throw Error("the service address and signature secret are not configured");
    }
    return *installed();
}

} // namespace kavira
