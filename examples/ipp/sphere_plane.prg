# A part program for kovra-ipp: the example sphere (radius 12.7 mm about
# (100, 50, -200) mm, the sphere of examples/sessions/) and the plate it sits
# on (z = -215 mm). Run it with scripts/run-ipp-example.sh, or by hand:
#   kovra-ippd --virtual-operator --listen 127.0.0.1:1294 &
#   kovra-ipp --fit examples/ipp/sphere_plane.prg
00001 StartSession()
00002 GetDMEVersion()
00003 EnumTools()
00004 ChangeTool("Ball6mm")
00005 GetProp(Tool.Name(), Tool.AvrRadius())
00006 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())
E0007 OnMoveReportE(Time(1), X(), Y(), Z())
00008 GoTo(X(100), Y(50), Z(-150))
#fit sphere
00010 PtMeas(X(112.70000), Y(50.00000), Z(-200.00000), IJK(1.00000, 0.00000, 0.00000))
00011 PtMeas(X(87.30000), Y(50.00000), Z(-200.00000), IJK(-1.00000, 0.00000, 0.00000))
00012 PtMeas(X(100.00000), Y(62.70000), Z(-200.00000), IJK(0.00000, 1.00000, 0.00000))
00013 PtMeas(X(100.00000), Y(37.30000), Z(-200.00000), IJK(0.00000, -1.00000, 0.00000))
00014 PtMeas(X(100.00000), Y(50.00000), Z(-187.30000), IJK(0.00000, 0.00000, 1.00000))
00015 PtMeas(X(107.33235), Y(57.33235), Z(-192.66765), IJK(0.57735, 0.57735, 0.57735))
00016 PtMeas(X(92.66765), Y(57.33235), Z(-192.66765), IJK(-0.57735, 0.57735, 0.57735))
00017 PtMeas(X(107.33235), Y(42.66765), Z(-192.66765), IJK(0.57735, -0.57735, 0.57735))
00018 PtMeas(X(92.66765), Y(42.66765), Z(-192.66765), IJK(-0.57735, -0.57735, 0.57735))
00030 GoTo(X(60), Y(10), Z(-180))
#fit plane
00031 PtMeas(X(60), Y(10), Z(-215), IJK(0, 0, 1))
00032 PtMeas(X(140), Y(10), Z(-215), IJK(0, 0, 1))
00033 PtMeas(X(140), Y(90), Z(-215), IJK(0, 0, 1))
00034 PtMeas(X(60), Y(90), Z(-215), IJK(0, 0, 1))
00035 PtMeas(X(75), Y(30), Z(-215), IJK(0, 0, 1))
00036 PtMeas(X(125), Y(70), Z(-215), IJK(0, 0, 1))
#fit end
00040 Get(X(), Y(), Z())
00041 StopDaemon(E0007)
00042 EndSession()
