#pragma once

#include "engine/install_run.h"

// Decodes the four package resources of the program into memory, writes each to its temporary path
// for the record, and loads both indexes from the decoded bytes: what is deployed is only ever the
// program's own resources, never a file that another program could have planted or changed. Each
// failure shows the damaged-package message with its code (0 to 3 for the resources 129 to 132, 4
// and 5 for the setupdir and windir indexes) and counts for the outcome; a package with a part that
// could not be unpacked stays empty and deploys nothing. Nothing stops the run.
void PreparePackages(InstallRun& run);
