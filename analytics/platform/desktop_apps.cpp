/*
 * Answers questions about two products, described by kApp and kService, from the disk and from the
 * list of processes. The system supplies a product's base folder, and the path of its bundle or
 * marker file is appended to it. The combined functions join the single answers into one text,
 * application first.
 */
#include "analytics/platform/desktop_apps.h"

#include <algorithm>

#include "foundation/util/files.h"
#include "foundation/util/xml.h"
#include "os/file.h"
#include "os/folders.h"
#include "os/system.h"

namespace talvo::qrm::analytics {
namespace {

// Both paths start with a slash because they are appended to the folder as they are.
struct Product {
  const char* processName;
  os::MachineFolder folder;
  const char* bundle;
  const char* marker;
};

constexpr Product kApp = {"Verdance", os::MachineFolder::utilities,
                          "/Talvo Verdance/VRD/Verdance.app", "/Talvo Verdance/VRD/VRDC.velx"};
constexpr Product kService = {"Helmsway", os::MachineFolder::applicationSupport,
                              "/Talvo/Talvo Desktop Common/HMW/Helmsway.app",
                              "/Talvo/Talvo Desktop Common/HMW/HMW.velx"};

bool isInstalled(const Product& product) {
  const auto folder = os::findFolder(product.folder, os::IfMissing::fail);
  return folder && pathExists((*folder + product.bundle).c_str());
}

std::string installedVersion(const Product& product) {
  const auto folder = os::findFolder(product.folder, os::IfMissing::fail);
  if (!folder) return "";
  const auto marker = os::readFile(*folder + product.marker, os::Links::noFollow);
  TiXmlDocument document;
  if (!marker || !parseXmlFileText(*marker, document)) return "";

  std::string version;
  const char* text = nullptr;
  // The text may belong to the document, so it is copied while the document still lives.
  if (getChildElementText(document.RootElement(), "version", &text)) assignCString(text, version);
  return version;
}

std::string flags(bool app, bool service) {
  // The braces make a string of these two characters. Parentheses would select the constructor
  // that takes a count and a character: '1' and '0' would give 49 zeros.
  return {app ? '1' : '0', service ? '1' : '0'};
}

}  // namespace

bool isDesktopAppInstalled() {
  return isInstalled(kApp);
}

bool isDesktopServiceInstalled() {
  return isInstalled(kService);
}

std::string getDesktopAppVersion() {
  return installedVersion(kApp);
}

std::string getDesktopServiceVersion() {
  return installedVersion(kService);
}

std::string getInstalledFlags() {
  return flags(isDesktopAppInstalled(), isDesktopServiceInstalled());
}

std::string getRunningFlags() {
  // One list serves both products, so the two flags describe the same moment.
  const auto names = os::runningProcessNames();
  const auto runs = [&](const Product& product) {
    return std::ranges::find(names, product.processName) != names.end();
  };
  return flags(runs(kApp), runs(kService));
}

std::string getInstalledVersions() {
  // A missing version leaves its side empty: ",4.0.1" for the service alone, "," for neither.
  return getDesktopAppVersion() + ',' + getDesktopServiceVersion();
}

// The text must not be null, since the assignment reads it up to its terminator.
bool assignCString(const char* text, std::string& out) {
  out = text;
  return true;
}

}  // namespace talvo::qrm::analytics
