TABLEGROUP 内部{TABLE 图像索引( IMAGES){
  PLUGIN IS 普通
  AUTOCREATE
  DATABASE IS PACS FETCH = 0
  USERGROUP {
    开发组 TO ALL;
  }
  REPORT {
  }
  GROUP 默认{
    STUDYUID CHAR( 80 )
      NOT NULL
      PROMPT "STUDYUID"
      ASC
    ,
    SERIESUID CHAR( 80 )
      NOT NULL
      PROMPT "SERIESUID"
      ASC
    ,
    INSTANCEUID CHAR( 80 )
      NOT NULL
      PROMPT "INSTANCEUID"
    ,
    IMGNO INTEGER
      NOT NULL
      PROMPT "IMGNO"
      ASC
    ,
    IMAGETYPE CHAR( 4 )
      PROMPT "modility"
    ,
    IMAGEDATE DATE
      PROMPT "IMAGEDATE"
    ,
    STUDIESDATE DATE
      PROMPT "STUDIESDATE"
    ,
    LAST_UPDATE_TIME TIMESTAMP
      PROMPT "最近修改时间"
    ,
    IMAGESIZE INTEGER
      PROMPT "图像大小"
    ,
    TOBESAVE INTEGER
      PROMPT "保存"
  }
  PRIMARY KEY ( INSTANCEUID )
}}
