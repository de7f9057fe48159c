TASKGROUP Jobs{TASK Nightly{ PLUGIN IS Batch DATASET IS Patients MASTER ( Visits_d BY id = pid, name = pname ) }}
VIEWGROUP Sums{VIEW Summary{ PLUGIN IS Plain DATABASE IS PACS FETCH = 50 total ( cnt ) FROM "patients p" WHERE "p.id > 0" }}
