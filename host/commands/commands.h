// The commands of the host, each on its own arguments (argv[1] is the command's name); the
// table in main.cc names them. Each returns its exit status (commands/exit_codes.h).
#ifndef CORVALIN_HOST_COMMANDS_COMMANDS_H_
#define CORVALIN_HOST_COMMANDS_COMMANDS_H_

namespace host {

int RunCommand(int argc, char** argv);      // run_command.cc
int CheckCommand(int argc, char** argv);    // check_command.cc
int ConvertCommand(int argc, char** argv);  // convert_command.cc
int InspectCommand(int argc, char** argv);  // inspect_command.cc
int DiffCommand(int argc, char** argv);     // diff_command.cc
int ToKnitoutCommand(int argc, char** argv);  // to_knitout_command.cc
int VersionCommand(int argc, char** argv);  // version_command.cc
int HelpCommand(int argc, char** argv);     // version_command.cc

}  // namespace host

#endif  // CORVALIN_HOST_COMMANDS_COMMANDS_H_
