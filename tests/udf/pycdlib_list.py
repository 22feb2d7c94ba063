"""Lists a UDF image through pycdlib: "D path" for folders, "F path size" for files.
usage: /usr/bin/python3 pycdlib_list.py IMAGE"""
import sys

import pycdlib

iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
print('U', iso.has_udf())
for top, dirs, files in iso.walk(udf_path='/'):
    base = top.rstrip('/')
    for d in dirs:
        print('D', base + '/' + d)
    for f in files:
        print('F', base + '/' + f, iso.get_record(udf_path=base + '/' + f).get_data_length())
iso.close()
