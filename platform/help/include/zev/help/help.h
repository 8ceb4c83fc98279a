// The program's help: HTML pages addressed by the help context numbers the
// program uses, shown in one help window. Pages are read from a base
// location (the program's compiled-in pages, :/zevpix/help/, by default).
#ifndef ZEV_HELP_HELP_H
#define ZEV_HELP_HELP_H

#include <QString>
#include <functional>

namespace zev::help {

// What a request asked for (for tests: see SetRequestObserver).
enum class Request { Contents, UsingHelp, Context, Quit };

// Where the pages live (a directory path or a resource path such as
// ":/zevpix/help"); the default is the compiled-in pages.
void SetPageBase(const QString &base);
// The help index ("Contents").
void ShowContents();
// The page about using the help window.
void ShowUsingHelp();
// The page of help context `context`. An unknown context shows the index
// with a note that the topic was not found (false then).
bool ShowContext(int context);
// Closes the help window (the program's frame does this when it closes).
void Quit();
// Called with every request before it is shown (null removes it); when it
// returns false nothing is shown (tests record requests this way).
void SetRequestObserver(std::function<bool(Request request, int context)> observer);

}  // namespace zev::help

#endif  // ZEV_HELP_HELP_H
