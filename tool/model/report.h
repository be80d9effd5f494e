// Removal of the RAI files and the summary report of the model.
#ifndef VORDIX_REPORT_H
#define VORDIX_REPORT_H

// Removes the RAI files of the entries held here and the folders created
// for them.
void delete_tmp_RAI_files();
void pairReport();

#endif
