/*
 * Creates and destroys the library instance and routes its calls to the host's three optional
 * callbacks. A missing Translate returns the German text unchanged, and a missing Progress or
 * Message callback does nothing.
 */
#include "frame/library.h"

#include "frame/lifecycle.h"
#include "platform/platform.h"

namespace corvalin {

Library::Library() {
  ResetJobState(&job);
  job.JacquardViews[0].LastSimRow = 0;  // both views' counters start at 0 at load
  // ResetJobState leaves each view holding one empty label; at load both label lists start empty
  // instead.
  job.JacquardViews[0].Labels.clear();
  job.JacquardViews[1].Labels.clear();
  const std::string debug = platform::ExecutableFolder() + "Debug.Txt";
  if (platform::FileExists(debug)) platform::FileRemove(debug);
}

Library::~Library() { DllSpeicherFrei(*this); }

std::string Library::Translate(const std::string& german) const {
  return host.Translate ? host.Translate(german) : german;
}

void Library::ReportProgress(uint8_t mode, uint16_t total, uint16_t position) const {
  if (host.Progress) host.Progress(mode, total, position);
}

void Library::ShowMessage(const std::string& text) const {
  if (host.Message) host.Message(host.MessageContext, text.empty() ? nullptr : text.c_str());
}

}  // namespace corvalin
