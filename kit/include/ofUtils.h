#pragma once
#include <string>

// Wall-clock milliseconds since 1970, modulo 2^32.
unsigned int ofGetSystemTime();
// Seconds since the elapsed-time clock started, in whole milliseconds.
float ofGetElapsedTimef();
// Restarts the elapsed-time clock from now.
void ofResetElapsedTimeCounter();
// Seeds rand() from the clock and the process id.
void ofSeedRandom();

// Makes the executable's folder the working directory and root + that folder the data root.
void ofSetDataPathRoot(std::string root);
// As ofSetDataPathRoot, with the executable found through the link at linkPath (normally
// /proc/self/exe). When it cannot be read: one error line, and the data folder is unknown.
void ofSetDataPathRootFrom(const std::string& linkPath, std::string root);
// The running executable's folder, ending in "/", read from /proc/self/exe now; empty when
// the link cannot be read.
std::string ofGetExecutableFolder();
// False once the executable's path could not be read: there is no data folder to write to.
bool ofDataPathRootIsKnown();
// Keeps the data folder when it exists and can be written; it is never made. Otherwise (an
// installed program in /usr/bin, say) moves the data root to picturesFolder/appFolderName,
// made when missing. Returns the folder snapshots now go to: "" when none is known, and ""
// with one error line naming both folders when neither can be written.
std::string ofUseWritableDataFolder(const std::string& picturesFolder,
                                    const std::string& appFolderName);
// The user's pictures folder: $XDG_PICTURES_DIR, else the desktop's (user-dirs.dirs), else
// $HOME/Pictures.
std::string ofUserPicturesFolder();
// The current data root text.
std::string ofGetDataPathRoot();
// The folder data paths resolve into (snapshots, long strips), without a trailing "/".
std::string ofDataFolder();
// Prefixes the data root unless the path is absolute, drive-like or already rooted.
std::string ofToDataPath(std::string path);
// The folder of an executable path: "/" and every non-empty piece but the last, each with "/".
std::string ofExecutableFolder(const std::string& executablePath);
