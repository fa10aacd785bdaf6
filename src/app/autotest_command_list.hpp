/*
 * Declares the functions that self-test script words run, so that one constexpr table can point at
 * code spread over several source files. The runner splits a script line, looks its first word up
 * in that table and calls the function found with a CommandCall. That call carries the App, the
 * frame, the runner's state, the argument and the step's time. The argument is a slice of the
 * runner's local copy of the line, so a command that needs it on a later frame must copy it. A
 * declaration without a table row leaves its word logged as unknown.
 */
#pragma once
// The command functions of the self-test's areas, for the command table in
// autotest_commands.cpp. Each area's file holds its commands; the table is
// the one place that names them all.

#include "app/autotest_commands.hpp"

namespace tarnis::app::autotest_cmd {

// ---- flow, waits and windows (autotest_commands.cpp)
void waitsong(const CommandCall& call);
// Returns at once; the runner polls for the signal on later frames. An argument of 5 gives a 5 s
// deadline, while 0.2 or a word that is no number gives 1 s.
void waitsignal(const CommandCall& call);
// Skips the JSON writing when info logging is off; if the writing fails, the logged text is empty.
void edits(const CommandCall& call);
void undo(const CommandCall& call);
void redo(const CommandCall& call);
// A bare "help" opens the guide; only the exact argument "off" closes it.
void help(const CommandCall& call);
void detect(const CommandCall& call);
// Unlike help and detect, needs the exact argument "on" to open: a bare "compmap" closes the
// panel.
void compmap(const CommandCall& call);
// Any argument other than "open" is ignored without a log line.
void dialog(const CommandCall& call);

// ---- camera, look, light show, audience (autotest_look.cpp)
void cam(const CommandCall& call);
void camturn(const CommandCall& call);
void lookscreen(const CommandCall& call);
// The table names this function and map unqualified, so a using-directive for std there could make
// both ambiguous.
void set(const CommandCall& call);
void rset(const CommandCall& call);
void gpu(const CommandCall& call);
void gpushare(const CommandCall& call);
void fpscap(const CommandCall& call);
void style(const CommandCall& call);
void edges(const CommandCall& call);
void animfixtures(const CommandCall& call);
void fx(const CommandCall& call);
void lset(const CommandCall& call);
void lights(const CommandCall& call);
void highlight(const CommandCall& call);
void pyro(const CommandCall& call);
void crowd(const CommandCall& call);
void crowdout(const CommandCall& call);
void crowdstands(const CommandCall& call);
void sticks(const CommandCall& call);
void performers(const CommandCall& call);

// ---- files, screens, sources, objects, outputs (autotest_stage.cpp)
void map(const CommandCall& call);
void mapleds(const CommandCall& call);
void song(const CommandCall& call);
void songplay(const CommandCall& call);
void songpause(const CommandCall& call);
void songseek(const CommandCall& call);
void select(const CommandCall& call);
void rect(const CommandCall& call);
void ledturn(const CommandCall& call);
void screen(const CommandCall& call);
void automap(const CommandCall& call);
void dropall(const CommandCall& call);
void pickcreate(const CommandCall& call);
void pick(const CommandCall& call);
void pickfixture(const CommandCall& call);
void objpick(const CommandCall& call);
void objenter(const CommandCall& call);
void objfind(const CommandCall& call);
void objmove(const CommandCall& call);
void objrot(const CommandCall& call);
void objscale(const CommandCall& call);
void objmode(const CommandCall& call);
void objhide(const CommandCall& call);
void objdel(const CommandCall& call);
void objdup(const CommandCall& call);
void objpaint(const CommandCall& call);
void objclear(const CommandCall& call);
void taghide(const CommandCall& call);
void tagshow(const CommandCall& call);
void extra(const CommandCall& call);
void source(const CommandCall& call);
void tool(const CommandCall& call);
void ndiout(const CommandCall& call);
void ndiwin(const CommandCall& call);
void ndistats(const CommandCall& call);

// ---- timeline, export, viewer, Resolume (autotest_export.cpp)
void tlopen(const CommandCall& call);
void tlwin(const CommandCall& call);
void tlkey(const CommandCall& call);
void tlclear(const CommandCall& call);
void tlrange(const CommandCall& call);
void tlseek(const CommandCall& call);
// The underscore is needed because export is a C++ keyword; scripts still write "export".
void export_(const CommandCall& call);
void waitexport(const CommandCall& call);
void remote(const CommandCall& call);
void importxml(const CommandCall& call);
void applyxml(const CommandCall& call);
// Also a word of the wait table, as export, map and song are; the two tables are searched
// separately, so the words do not clash.
void resolume(const CommandCall& call);

}  // namespace tarnis::app::autotest_cmd
