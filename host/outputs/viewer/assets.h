// The viewer page's script, style and body, built into the host from the files beside this one.
#ifndef CORVALIN_HOST_VIEWER_ASSETS_H_
#define CORVALIN_HOST_VIEWER_ASSETS_H_

namespace host {

extern const char kViewerJs[];
extern const char kViewerCss[];
extern const char kViewerBody[];

}  // namespace host

#endif  // CORVALIN_HOST_VIEWER_ASSETS_H_
