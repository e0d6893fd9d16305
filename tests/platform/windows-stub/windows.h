/* Stands in for the Windows SDK header when the platform files are preprocessed for Windows on
   another system: only which branch is taken is checked, not what the SDK declares. */
