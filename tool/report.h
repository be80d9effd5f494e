// Removal of the RAI files and the summary report of the model.
#ifndef VORDIX_REPORT_H
#define VORDIX_REPORT_H

void delete_tmp_RAI_files();
void pairReport();

#endif
