/*
 * Derives the engine's paths from one data directory: C:\app gives C:\app\resource,
 * C:\app\icudtl.dat and C:\app\app.so.
 */
#include "EngineProject.h"

#include <utility>

namespace kavira {

EngineProject::EngineProject(const std::wstring& dataDirectory)
    : m_assetsPath(dataDirectory + L"\\" + kAssetsFolder), m_icuDataPath(dataDirectory + L"\\icudtl.dat"),
      m_appLibraryPath(dataDirectory + L"\\app.so")
{}

void EngineProject::setEntrypointArguments(std::vector<std::string> arguments)
{
    m_entrypointArguments = std::move(arguments);
}

} // namespace kavira
