/*
 * Gathers a run's inputs from a list; readValidatedList has to run first, because it fills the
 * table _pairInfo walked here.
 */
#include "las/listed_inputs.h"

#include "las/list_file.h"
#include "settings/run_settings.h"

std::vector<RunFile> readListAsInputs(const char* listName, const std::string& listRole) {
  readValidatedList(listName);
  refuseFilesListedTwice();
  std::vector<RunFile> files = {{listName, listRole}};
  for (const pairStruct& entry : _pairInfo) {
    files.push_back({entry.LASName, "the listed input " + entry.LASName});
  }
  return files;
}
