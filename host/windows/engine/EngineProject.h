#pragma once

#include <string>
#include <vector>

namespace kavira {

// The files the engine starts the application from, all inside one data directory, and the
// arguments handed to the application's entry.
class EngineProject
{
public:
    // The engine looks for the application's assets in this folder of the data directory.
    static constexpr const wchar_t* kAssetsFolder = L"resource";

    explicit EngineProject(const std::wstring& dataDirectory);

    const std::wstring& assetsPath() const { return m_assetsPath; }
    const std::wstring& icuDataPath() const { return m_icuDataPath; }
    const std::wstring& appLibraryPath() const { return m_appLibraryPath; }

    const std::vector<std::string>& entrypointArguments() const { return m_entrypointArguments; }
    void setEntrypointArguments(std::vector<std::string> arguments);

private:
    std::wstring m_assetsPath;
    std::wstring m_icuDataPath;
    std::wstring m_appLibraryPath;
    std::vector<std::string> m_entrypointArguments;
};

} // namespace kavira
